#include "sys/InputFile.h"

#include "sys/RunStatus.h"
#include "sys/tinyfuns.h"

namespace ostrel {

InputFile::InputFile(const std::string& path) : file_name(path)
{
    std::string content;
    if (!ReadTextFile(path, content))
        RunStatus::ErrorTerminate("Cannot open input file \"%s\"." OSTREL_AT, path.c_str(),
                                  OSTREL_HERE);
    Parser::Result result;
    std::string message;
    if (!Parser::Analyze(Parser::Regularize(CommentSign, content), result, message))
        RunStatus::ErrorTerminate("Incorrect syntax error in \"%s\": %s" OSTREL_AT, path.c_str(),
                                  message.c_str(), OSTREL_HERE);
    blocks.swap(result.blocks);
}

bool InputFile::GetOption(const std::string& name, std::vector<std::string>& lines) const
{
    Parser::OptionMap::const_iterator it = blocks.find(Parser::ToLowerCase(name));
    if (it == blocks.end()) return false;
    lines = it->second;
    return true;
}

void InputFile::SetOption(const std::string& name, const std::vector<std::string>& lines)
{
    blocks[name] = lines;
}

}  // namespace ostrel
