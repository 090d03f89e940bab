#pragma once

#include <functional>
#include <string>

#include "dbaccess/DataSet.h"

namespace iqo {

// Writes the result set as the remote data file at path so that a widget never reads a
// partial file: the document goes to a temporary file beside it (TemporarySiblingName), is
// flushed to disk and renamed over path only when it is complete. After a failure the
// temporary file is removed and path is left as it was. A symbolic link is followed and its
// target replaced; a path that names anything but a regular file (a device, a FIFO, a
// socket, a folder) is refused and left as it is. Temporary files of path that a killed save
// left behind are removed first. Every error text names path. The checkpoint, when given,
// runs before each write to the file and ends the save by raising.
void SaveRemoteDataFile(TDataSet& dataSet, const std::string& path, const std::function<void()>& checkpoint = {});

}  // namespace iqo
