#include "RemoteDataFile.h"

#include <fcntl.h>

#include <cerrno>
#include <filesystem>

#include "rowset/FileStream.h"
#include "rowset/RowsetWriter.h"
#include "platform/Exception.h"
#include "platform/FileOperations.h"
#include "platform/FileUtils.h"
#include "platform/TextUtils.h"

namespace iqo {

namespace {

std::string FullPath(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(path, ec);
    return (ec ? std::filesystem::path(path) : full).lexically_normal().string();
}

// Flushes a written file to disk through a descriptor of its own, open for writing, as
// Windows flushes only such a one.
bool SyncFile(const std::string& path) {
    TFileHandle file(FileOperations().Open(path.c_str(), O_WRONLY, 0));
    return file.Valid() && FileOperations().Fsync(file.Get()) == 0;
}

// A stream that passes a checkpoint before each write.
class TCheckedStream : public TStream {
public:
    TCheckedStream(TStream& output, const std::function<void()>& checkpoint) : FOutput(output), FCheckpoint(checkpoint) {}
    using TStream::Write;
    void Write(const void* data, size_t size) override {
        if (FCheckpoint) FCheckpoint();
        FOutput.Write(data, size);
    }

private:
    TStream& FOutput;
    const std::function<void()>& FCheckpoint;
};

}  // namespace

void SaveRemoteDataFile(TDataSet& dataSet, const std::string& path, const std::function<void()>& checkpoint) {
    // A link is followed: its target is replaced.
    const std::string target = ResolveSymbolicLinks(path);
    auto refuseNode = [&] {
        const std::string what = NonRegularFileKind(target);
        if (!what.empty())
            throw Exception("Cannot create file \"" + FullPath(path) + "\". The path names " + what +
                            ", not a regular file");
    };
    refuseNode();
    RemoveStaleTemporaries(target);
    const std::string temp = TemporarySiblingName(target);
    auto& ops = FileOperations();
    try {
        TFileStream stream(temp);
        TCheckedStream checked(stream, checkpoint);
        SaveToXML(dataSet, checked);
        stream.Close();
        if (!SyncFile(temp)) throw Exception("Cannot write file \"" + FullPath(temp) + "\". " + SystemErrorText(errno));
        refuseNode();  // a node that came meanwhile
        if (ops.Rename(temp.c_str(), target.c_str()) != 0)
            throw Exception("Cannot create file \"" + FullPath(temp) + "\". " + SystemErrorText(errno));
    } catch (const Exception& e) {
        ops.Unlink(temp.c_str());
        // The temporary file is ours: the administrator knows the file by its own name.
        throw Exception(ReplaceAll(e.Message(), FullPath(temp), FullPath(path)));
    } catch (...) {
        ops.Unlink(temp.c_str());
        throw;
    }
}

}  // namespace iqo
