/*
 * Tracks which file operations are in force: a static default object, or the one the innermost
 * TScopedFileOperations installed, each restoring its predecessor when destroyed.
 */
#include "FileOperations.h"

namespace iqo {

namespace {

TFileOperations& SystemOperations() {
    static TFileOperations ops;
    return ops;
}

TFileOperations* gCurrent = nullptr;

}  // namespace

TFileOperations& FileOperations() { return gCurrent ? *gCurrent : SystemOperations(); }

TScopedFileOperations::TScopedFileOperations(TFileOperations& replacement) : FPrevious(gCurrent) {
    gCurrent = &replacement;
}

TScopedFileOperations::~TScopedFileOperations() { gCurrent = FPrevious; }

}  // namespace iqo
