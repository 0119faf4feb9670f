#ifndef OSTREL_SYS_CUDADEVICE_H
#define OSTREL_SYS_CUDADEVICE_H

namespace ostrel {

// Accelerator descriptor of a node. This program uses no accelerator, so it is empty.
class CUDADevice {
public:
    CUDADevice() {}
    ~CUDADevice() {}
    void Detect() {}
};

}  // namespace ostrel

#endif
