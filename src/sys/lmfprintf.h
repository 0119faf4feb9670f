#ifndef OSTREL_SYS_LMFPRINTF_H
#define OSTREL_SYS_LMFPRINTF_H

#include <string>

namespace ostrel {

// The log: standard output, unbuffered, written by the master process only.
void Initialize_mprintf(const std::string& jobname);
void Finalize_mprintf();
const std::string& Get_mprintf_Filename();
int mprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int lmprintf(bool flag, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace ostrel

#endif
