#include "chem/ChemTestSupport.h"

#include <gtest/gtest.h>

#include "support/RunProgram.h"
#include "sys/Parser.h"

namespace chem_testing {

Fatal RunFatal(const std::function<void()>& body)
{
    testing_support::ProgramResult r = testing_support::RunInChild(body);
    Fatal fatal{r.exit_code, "", ""};
    const std::string mark = "Error occurs: ";
    std::size_t begin = r.out.find(mark);
    if (begin == std::string::npos) return fatal;
    begin += mark.size();
    std::string text = r.out.substr(begin, r.out.find('\n', begin) - begin);
    std::size_t at = text.rfind(" (in ");
    fatal.message = text.substr(0, at);
    if (at != std::string::npos) fatal.location = text.substr(at);
    return fatal;
}

std::string FatalMessage(const std::function<void()>& body)
{
    return RunFatal(body).message;
}

std::vector<std::vector<std::string> > WordLines(const std::vector<std::string>& lines)
{
    std::vector<std::vector<std::string> > result;
    for (const std::string& line : lines) {
        std::vector<std::string> words;
        ostrel::Parser::SplitSentence(line, words);
        result.push_back(words);
    }
    return result;
}

}  // namespace chem_testing
