#include "sys/CodeInfo.h"

#include "sys/BuildInfo.h"
#include "sys/lmfprintf.h"

namespace ostrel {

namespace {

// "Velloquin" in slanted letters; the last line holds the descender of the q.
const char* const logo[5] = {
    " _   __    ____                _              ",
    "| | / /__ / / /__  ___ ___ __ (_)__           ",
    "| |/ / -_) / / _ \\/ _ `/ // / / _ \\           ",
    "|___/\\__/_/_/\\___/\\_, /\\_,_/_/_//_/           ",
    "                   /_/                        ",
};

const char* const contact_line = "The Velloquin developers, through the issue tracker of the project.";
const char* const citation_line = "Velloquin 0.1: growth and relaxation of polymer frameworks, The Velloquin developers, 2026.";

void PrintLogoLines()
{
    for (const char* line : logo) mprintf("%s\n", line);
}

void PrintAuthorLines()
{
    mprintf("Contributors:\n");
    for (const CodeInfo::Contributor& c : CodeInfo::GetAuthors())
        mprintf(" * %s @ %s: %s\n", c.name.c_str(), c.affiliation.c_str(), c.role.c_str());
}

void PrintReferenceLines()
{
    mprintf("Technical references:\n");
    for (const CodeInfo::Reference& r : CodeInfo::GetReferences())
        mprintf(" * %s: %s.\n", r.label.c_str(), r.text.c_str());
}

}  // namespace

CodeInfo::CompilingInfo::CompilingInfo(const std::string& commit_, const std::string& compiler_,
                                       const std::string& options_, const std::string& libraries_,
                                       const std::string& user_, const std::string& date_,
                                       const std::string& host_)
    : commit(commit_), compiler(compiler_), options(options_), libraries(libraries_),
      user(user_), date(date_), host(host_), platform("Linux"), build_type("Release")
{
}

const std::string CodeInfo::name = "Velloquin";
const std::string CodeInfo::flag = "official version";
const std::vector<CodeInfo::Contributor> CodeInfo::authors = {
    {"The Velloquin developers", "", "Leader"}};
const std::vector<CodeInfo::Reference> CodeInfo::references;
const CodeInfo::CompilingInfo CodeInfo::compiling_info(BuildInfo::commit, BuildInfo::compiler,
                                                       BuildInfo::options, "", BuildInfo::user,
                                                       __DATE__ " " __TIME__, BuildInfo::host);
const std::string CodeInfo::website = "";

void CodeInfo::PrintInfo()
{
    PrintLogoLines();
    mprintf("\n");
    PrintVersion();
    mprintf("\n");
    PrintAuthorLines();
    mprintf("\n");
    PrintReferenceLines();
    mprintf("\n");
    PrintPrologue();
}

void CodeInfo::PrintLogo()
{
    PrintLogoLines();
}

void CodeInfo::PrintVersion()
{
    const CompilingInfo& c = compiling_info;
    mprintf("%s %u.%u (%s)\n", name.c_str(), major_version, minor_version, c.build_type.c_str());
    mprintf("Specific flag:  %s\n", flag.c_str());
    mprintf("Commit:         %s\n", c.commit.c_str());
    mprintf("Platform:       %s\n", c.platform.c_str());
    mprintf("Compiled by:    %s@%s\n", c.user.c_str(), c.host.c_str());
    mprintf("Compiling date: %s\n", c.date.c_str());
    mprintf("C++ compiler:   %s\n", c.compiler.c_str());
    mprintf("C++ options:    %s\n", c.options.c_str());
    mprintf("Libraries:      %s\n", c.libraries.c_str());
}

void CodeInfo::PrintAuthors()
{
    PrintAuthorLines();
}

void CodeInfo::PrintReferences()
{
    PrintReferenceLines();
}

void CodeInfo::PrintPrologue()
{
    mprintf("For latest information on the program, please visit:\n");
    mprintf("\n");
    mprintf("%s\n", website.c_str());
    mprintf("\n");
    mprintf("For any suggestions, comments, and questions on the theory and\n");
    mprintf("implementation of %s, please feel free to contact:\n", name.c_str());
    mprintf("\n");
    mprintf("%s\n", contact_line);
    mprintf("\n");
    mprintf("If you used this program in your work, please cite these references:\n");
    mprintf("\n");
    mprintf("%s\n", citation_line);
}

}  // namespace ostrel
