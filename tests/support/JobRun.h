#ifndef VELLOQUIN_TESTS_JOBRUN_H
#define VELLOQUIN_TESTS_JOBRUN_H

#include <string>

#include "support/RunProgram.h"

namespace testing_support {

// The path of a file under examples/ or tests/data/.
std::string ExampleFile(const std::string& relative);
std::string TestDataFile(const std::string& relative);

// Runs velloquin on job text written as job.inp into dir, within the time limit in seconds (0:
// none; a run that takes longer gets SIGALRM, and ends with its error block and exit code 1).
ProgramResult RunJob(const TempDir& dir, const std::string& job, unsigned time_limit = 0);

// The message of the error block ("Error occurs: ..." without that prefix), line numbers masked;
// empty when the output holds no error block.
std::string ErrorMessage(const std::string& out);

// The text between the first line that starts with from and the first later line that starts
// with to (to excluded); empty when from is not found.
std::string Between(const std::string& out, const std::string& from, const std::string& to);

}  // namespace testing_support

#endif
