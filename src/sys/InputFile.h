#ifndef OSTREL_SYS_INPUTFILE_H
#define OSTREL_SYS_INPUTFILE_H

#include <string>
#include <vector>

#include "sys/Parser.h"

namespace ostrel {

// The job file, read whole at construction into named blocks of setting lines.
class InputFile {
public:
    static const char CommentSign = '#';

    explicit InputFile(const std::string& path);

    bool GetOption(const std::string& name, std::vector<std::string>& lines) const;
    void SetOption(const std::string& name, const std::vector<std::string>& lines);
    const Parser::OptionMap& GetOptions() const { return blocks; }
    const std::string& GetFilename() const { return file_name; }

private:
    std::string file_name;
    Parser::OptionMap blocks;
};

}  // namespace ostrel

#endif
