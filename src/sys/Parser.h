#ifndef OSTREL_SYS_PARSER_H
#define OSTREL_SYS_PARSER_H

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ostrel {

// Text routines shared by every reader: words, comments, case, whole-word numbers,
// and the block structure of the job file.
class Parser {
public:
    typedef std::map<std::string, std::vector<std::string> > OptionMap;

    // Outcome of the block analysis of a job file.
    struct Result {
        OptionMap line_options;  // lower-cased first word -> remaining words, outside blocks
        OptionMap blocks;        // lower-cased block name -> its lines in file order
    };

    static const char* const BlockEndKeyword;

    Parser() {}
    ~Parser() {}

    static void SplitSentence(const std::string& text, std::vector<std::string>& words);
    static std::string Trim(char c, const std::string& text);
    static std::string ToUpperCase(const std::string& text);
    static std::string ToLowerCase(const std::string& text);
    // Whole-word numbers: true only when the whole text (blanks and tabs around it allowed)
    // is one number; see the source for when value is set on failure.
    static bool ParseRealNumber(const std::string& text, double& value);
    static bool ParseInteger(const std::string& text, int& value);
    // "a" or "a-b".
    static bool ParseNumberRange(const std::string& text, std::pair<int, int>& range);
    // Replaces every occurrence of from; always ends. A to shorter than from is searched for
    // again from the start after each replacement, so occurrences it forms with the text around
    // it go too; any other to is replaced in one left-to-right pass. An empty from changes
    // nothing.
    static std::string ReplaceAll(const std::string& text, const std::string& from,
                                  const std::string& to);

    static std::string Regularize(char c, const std::string& text);
    static bool Analyze(const std::string& text, Result& result, std::string& message);
};

}  // namespace ostrel

#endif
