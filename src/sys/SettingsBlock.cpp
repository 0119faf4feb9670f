#include "sys/SettingsBlock.h"

#include <cmath>
#include <limits>

#include "sys/Parser.h"
#include "sys/RunStatus.h"
#include "sys/tinyfuns.h"

namespace ostrel {

void SettingsBlock::Apply(const std::string& block, const std::vector<std::string>& lines,
                          const std::vector<Key>& keys, const char* file, int line,
                          const char* function)
{
    std::vector<std::string> words;
    for (const std::string& text : lines) {
        Parser::SplitSentence(text, words);
        if (words.empty()) continue;
        const std::string key = Parser::ToLowerCase(words[0]);
        const Key* match = nullptr;
        for (const Key& k : keys)
            if (k.name == key) {
                match = &k;
                break;
            }
        if (match == nullptr)
            RunStatus::ErrorTerminate("Unknown keyword in \"%s\": \"%s\"." OSTREL_AT, block.c_str(),
                                      words[0].c_str(), file, line, function);
        if (words.size() != 2)
            RunStatus::ErrorTerminate("There should be one argument for \"%s\"." OSTREL_AT,
                                      words[0].c_str(), file, line, function);
        if (!match->assign(words[1])) {
            // The refusal text quotes the value and, where it has a second placeholder, the key.
            const std::string message =
                FormatText(match->refusal.c_str(), words[1].c_str(), words[0].c_str());
            RunStatus::ErrorTerminate("%s" OSTREL_AT, message.c_str(), file, line, function);
        }
    }
}

std::function<bool(const std::string&)> SettingsBlock::Text(std::string& field)
{
    return [&field](const std::string& value) {
        field = value;
        return true;
    };
}

std::function<bool(const std::string&)> SettingsBlock::Integer(int& field, int minimum,
                                                               int maximum)
{
    return [&field, minimum, maximum](const std::string& value) {
        return Parser::ParseInteger(value, field) && field >= minimum && field <= maximum;
    };
}

std::function<bool(const std::string&)> SettingsBlock::AnyInteger(int& field)
{
    return Integer(field, std::numeric_limits<int>::min());
}

std::function<bool(const std::string&)> SettingsBlock::RealAbove(double& field, double bound)
{
    return [&field, bound](const std::string& value) {
        return Parser::ParseRealNumber(value, field) && std::isfinite(field) && field > bound;
    };
}

std::function<bool(const std::string&)> SettingsBlock::RealAtLeast(double& field, double minimum)
{
    return [&field, minimum](const std::string& value) {
        return Parser::ParseRealNumber(value, field) && std::isfinite(field) && field >= minimum;
    };
}

std::function<bool(const std::string&)> SettingsBlock::AnyReal(double& field)
{
    return [&field](const std::string& value) {
        return Parser::ParseRealNumber(value, field) && std::isfinite(field);
    };
}

}  // namespace ostrel
