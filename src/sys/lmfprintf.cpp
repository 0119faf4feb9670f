#include "sys/lmfprintf.h"

#include <cstdarg>
#include <cstdio>

#include "sys/ComputationalResource.h"
#include "sys/RunStatus.h"
#include "sys/SafeText.h"
#include "sys/tinyfuns.h"

namespace ostrel {

namespace {

std::string out_fn;
std::FILE* out_fd = stdout;

bool IsMaster()
{
    return ComputationalResource::GetMPIRank() == ComputationalResource::MasterRank;
}

// The log is part of the run's result: each piece is written whole, waiting for room where
// standard output is full, and a piece that cannot be written ends the run.
int vmprintf(const char* format, std::va_list args)
{
    if (!IsMaster() || out_fd == nullptr) return 0;
    const std::string text = FormatTextV(format, args);
    std::fflush(out_fd);  // text that went through the C library's stream before stays before
    const int error = SafeText::WriteAll(fileno(out_fd), text.data(), text.size());
    if (error != 0) RunStatus::EndRunForLostLog(error);
    return static_cast<int>(text.size());
}

}  // namespace

void Initialize_mprintf(const std::string& /*jobname*/)
{
    out_fn = "stdout";
    if (IsMaster()) {
        out_fd = stdout;
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    }
}

void Finalize_mprintf()
{
    if (IsMaster() && out_fd != nullptr && out_fd != stdout) std::fclose(out_fd);
}

const std::string& Get_mprintf_Filename()
{
    return out_fn;
}

int mprintf(const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    int count = vmprintf(format, args);
    va_end(args);
    return count;
}

int lmprintf(bool flag, const char* format, ...)
{
    if (!flag) return 0;
    std::va_list args;
    va_start(args, format);
    int count = vmprintf(format, args);
    va_end(args);
    return count;
}

}  // namespace ostrel
