// GuardedPixels.h: a MEMIMG whose last pixel is the last byte before a page that may not be
// touched, so a drawer reading or writing one byte past the image faults on the spot, in
// every build.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "QzDrawMemImg.h"

namespace qztest {

class GuardedMemImg {
public:
    // A width x height image of the given kind, its rows packed (pitch = one line), so the
    // guard page follows the last row's last byte.
    GuardedMemImg(int width, int height, int type, int usePalette = 0, int useAlpha = 0) {
        const int bytes = GetMEMIMGPixelBytes(type, usePalette, useAlpha);
        const size_t size = (size_t)width * bytes * (size_t)height;
        page_ = (size_t)sysconf(_SC_PAGESIZE);
        body_ = (size + page_ - 1) / page_ * page_;
        void* base = mmap(nullptr, body_ + page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED)
            return;
        base_ = (uint8_t*)base;
        mprotect(base_ + body_, page_, PROT_NONE);
        std::memset(&image, 0, sizeof image);
        image.pixels = base_ + body_ - size;
        SetupMEMIMG(&image, width, height, width * bytes, 0, type, usePalette, useAlpha, 0);
    }
    ~GuardedMemImg() {
        ReleaseMEMIMG(&image);
        if (base_)
            munmap(base_, body_ + page_);
    }
    GuardedMemImg(const GuardedMemImg&) = delete;
    GuardedMemImg& operator=(const GuardedMemImg&) = delete;
    bool Ready() const { return base_ != nullptr && image.magic == kMemImgMagic; }

    MEMIMG image{};

private:
    uint8_t* base_ = nullptr;
    size_t page_ = 0, body_ = 0;
};

}  // namespace qztest
