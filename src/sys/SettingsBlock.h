#ifndef OSTREL_SYS_SETTINGSBLOCK_H
#define OSTREL_SYS_SETTINGSBLOCK_H

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace ostrel {

// Reader of a job-file settings block: one "key value" pair per line, keys compared without
// regard to case, every fault ending the run at its line.
class SettingsBlock {
public:
    struct Key {
        std::string name;                                // lower case
        std::function<bool(const std::string&)> assign;  // parses and stores; false: refused
        std::string refusal;  // printf format filled with the value and the key as written
    };

    // Applies the lines in order. Unknown keys, lines that are not two words and refused values
    // end the run; the location suffix names file, line and function. Lines without a word are
    // skipped.
    static void Apply(const std::string& block, const std::vector<std::string>& lines,
                      const std::vector<Key>& keys, const char* file, int line,
                      const char* function);

    // Value parsers for Key::assign. A real value must be a finite number (the parser reads
    // 1e400 as infinity).
    static std::function<bool(const std::string&)> Text(std::string& field);
    static std::function<bool(const std::string&)> Integer(
        int& field, int minimum, int maximum = std::numeric_limits<int>::max());
    static std::function<bool(const std::string&)> AnyInteger(int& field);
    static std::function<bool(const std::string&)> RealAbove(double& field, double bound);
    static std::function<bool(const std::string&)> RealAtLeast(double& field, double minimum);
    static std::function<bool(const std::string&)> AnyReal(double& field);
};

}  // namespace ostrel

#endif
