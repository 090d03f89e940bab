// The image path of the installed service, from the service manager.
#include "IQOCommon.h"

#include "platform/ServiceManager.h"

namespace iqo {

std::string GetServiceImagePath(const std::string& machineName, const std::string& serviceName,
                                const TServiceManager& manager) {
    if (!machineName.empty()) return {};
    return manager.ImagePath(serviceName);
}

}  // namespace iqo
