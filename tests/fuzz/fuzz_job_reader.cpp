// The job-file reader and the settings blocks on arbitrary text.
#include <stdexcept>

#include "FuzzInput.h"
#include "job/JobEngine.h"
#include "sys/InputFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = fuzzing::AsFile(data, size);
    try {
        const ostrel::InputFile file(path);
        ostrel::JobEngine job;
        job.ParseInput(file);
    } catch (const std::runtime_error&) {
        // a refused job
    }
    return 0;
}
