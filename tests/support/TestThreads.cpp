// The in-process tests use small systems: they share them among every thread asked for, as a
// run shares large systems, so that the parallel paths are tested too.
#include "sys/ComputationalResource.h"

namespace {

const bool every_thread = (ostrel::ComputationalResource::SetAtomsPerThread(1), true);

}  // namespace
