#ifndef OSTREL_SYS_CODEINFO_H
#define OSTREL_SYS_CODEINFO_H

#include <string>
#include <vector>

namespace ostrel {

// The program's identity and the banner printed at start-up.
class CodeInfo {
public:
    struct Contributor {
        std::string name;
        std::string affiliation;
        std::string role;
    };

    struct Reference {
        std::string label;
        std::string text;
    };

    class CompilingInfo {
    public:
        CompilingInfo(const std::string& commit, const std::string& compiler,
                      const std::string& options, const std::string& libraries,
                      const std::string& user, const std::string& date, const std::string& host);
        ~CompilingInfo() {}

        std::string commit;
        std::string compiler;
        std::string options;
        std::string libraries;
        std::string user;
        std::string date;
        std::string host;
        std::string platform;
        std::string build_type;
    };

    static const int major_version = 0;
    static const int minor_version = 1;

    CodeInfo() {}
    ~CodeInfo() {}

    static const std::string& GetName() { return name; }
    static const std::string& GetFlag() { return flag; }
    static const std::string& GetWebsite() { return website; }
    static int GetMajorVersion() { return major_version; }
    static int GetMinorVersion() { return minor_version; }
    static const std::vector<Contributor>& GetAuthors() { return authors; }
    static const std::vector<Reference>& GetReferences() { return references; }
    static const CompilingInfo& GetCompilinginfo() { return compiling_info; }

    static void PrintInfo();
    static void PrintLogo();
    static void PrintVersion();
    static void PrintAuthors();
    static void PrintReferences();
    static void PrintPrologue();

private:
    static const std::string name;
    static const std::string flag;
    static const std::vector<Contributor> authors;
    static const std::vector<Reference> references;
    static const CompilingInfo compiling_info;
    static const std::string website;
};

}  // namespace ostrel

#endif
