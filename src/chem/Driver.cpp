#include "chem/Driver.h"

namespace ostrel {

Driver::Driver() {}

Driver::~Driver() {}

}  // namespace ostrel
