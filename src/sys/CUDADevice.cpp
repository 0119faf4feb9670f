#include "sys/CUDADevice.h"
