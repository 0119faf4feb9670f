#ifndef OSTREL_JOB_JOBENGINE_H
#define OSTREL_JOB_JOBENGINE_H

#include <string>
#include <utility>
#include <vector>

#include "framework/FrameworkBuilder.h"
#include "sys/InputFile.h"

namespace ostrel {

// Turns the job file into the settings of one growth, loads and echoes the building units and
// the settings, and runs the growth.
class JobEngine {
public:
    JobEngine() {}
    ~JobEngine() {}

    void Run(const InputFile& file);
    void ParseInput(const InputFile& file);
    void ParseUnit(const std::vector<std::string>& lines);
    void ParseGrow(const std::vector<std::string>& lines);
    void ParseRelax(const InputFile& file);

private:
    void PrintUnit(const Molecule& unit) const;
    // The force-field settings; false, after the scheme's heading, for an unknown scheme.
    bool PrintCHARMMSettings() const;
    void PrintRelaxSettings() const;

    std::vector<std::pair<std::string, int> > units;  // file name and copies to build
    FrameworkBuilder::Args args;
};

}  // namespace ostrel

#endif
