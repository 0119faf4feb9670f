#include "sys/Parser.h"

#include <cctype>
#include <sstream>

#include <boost/spirit/include/classic_actions.hpp>
#include <boost/spirit/include/classic_core.hpp>

namespace ostrel {

namespace spirit = boost::spirit::classic;

const char* const Parser::BlockEndKeyword = "end";

void Parser::SplitSentence(const std::string& text, std::vector<std::string>& words)
{
    words.clear();
    std::istringstream in(text);
    std::string word;
    while (in >> word) words.push_back(word);
}

std::string Parser::Trim(char c, const std::string& text)
{
    static const char* const white = " \n\r\t";
    std::string result = text.substr(0, text.find(c));
    std::size_t last = result.find_last_not_of(white);
    if (last == std::string::npos) return std::string();
    result.erase(last + 1);
    return result.substr(result.find_first_not_of(white));
}

std::string Parser::ToUpperCase(const std::string& text)
{
    std::string result(text);
    for (char& ch : result) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return result;
}

std::string Parser::ToLowerCase(const std::string& text)
{
    std::string result(text);
    for (char& ch : result) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return result;
}

bool Parser::ParseRealNumber(const std::string& text, double& value)
{
    return spirit::parse(text.c_str(),
                         *spirit::blank_p >> spirit::real_p[spirit::assign_a(value)] >>
                             *spirit::blank_p)
        .full;
}

bool Parser::ParseInteger(const std::string& text, int& value)
{
    return spirit::parse(text.c_str(),
                         *spirit::blank_p >> spirit::int_p[spirit::assign_a(value)] >>
                             *spirit::blank_p)
        .full;
}

bool Parser::ParseNumberRange(const std::string& text, std::pair<int, int>& range)
{
    int single = 0;
    if (spirit::parse(text.c_str(), spirit::int_p[spirit::assign_a(single)]).full) {
        range = std::make_pair(single, single);
        return true;
    }
    return spirit::parse(text.c_str(), spirit::int_p[spirit::assign_a(range.first)] >>
                                           spirit::ch_p('-') >>
                                           spirit::int_p[spirit::assign_a(range.second)])
        .full;
}

std::string Parser::ReplaceAll(const std::string& text, const std::string& from,
                               const std::string& to)
{
    std::string result(text);
    if (from.empty()) return result;
    // A shorter replacement shrinks the text at every step, so searching again from the start
    // ends; otherwise (to holding from, or new occurrences formed without end, as "ab" by "bbaa"
    // in "aab") one left-to-right pass does.
    const bool rescan = to.size() < from.size();
    for (std::size_t at = result.find(from); at != std::string::npos;
         at = result.find(from, rescan ? 0 : at + to.size()))
        result.replace(at, from.size(), to);
    return result;
}

std::string Parser::Regularize(char c, const std::string& text)
{
    std::string output;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        bool has_feed = end != std::string::npos;
        if (!has_feed) end = text.size();
        std::string line = Trim(c, text.substr(begin, end - begin));
        if (!line.empty()) {
            output += line;
            if (has_feed) output += '\n';
        }
        begin = end + 1;
    }
    return output;
}

bool Parser::Analyze(const std::string& text, Result& result, std::string& message)
{
    result.line_options.clear();
    result.blocks.clear();
    message.clear();
    std::istringstream in(text);
    std::string line;
    std::string block;
    bool inside = false;
    std::vector<std::string> words;
    while (std::getline(in, line)) {
        if (inside) {
            if (ToLowerCase(line) == BlockEndKeyword)
                inside = false;
            else
                result.blocks[block].push_back(line);
            continue;
        }
        SplitSentence(line, words);
        if (words.empty()) continue;  // only vertical tabs or form feeds: nothing to name
        if (words.size() == 1) {
            block = ToLowerCase(words[0]);
            result.blocks[block];  // created empty, or appended to when it exists
            inside = true;
        } else {
            std::string key = ToLowerCase(words[0]);
            if (result.line_options.count(key) == 0)
                result.line_options[key].assign(words.begin() + 1, words.end());
        }
    }
    if (inside) {
        message = "The block \"" + block + "\" does not end with \"" + BlockEndKeyword + "\".";
        return false;
    }
    return true;
}

}  // namespace ostrel
