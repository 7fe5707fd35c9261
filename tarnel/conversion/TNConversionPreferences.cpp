/*
 * Keeps the folder for converted files as one stored string parameter under the parent's path,
 * creating it at construction and letting go of it at destruction.
 */
#include "tarnel/conversion/TNConversionPreferences.h"

#include "tarnel/shell/TNFolders.h"

namespace tarnel {
namespace preferences {

Conversion::Conversion(const std::string& parentPath) : zk::ParamContainer("ConversionPreferences", false)
{
    setStorage(STORAGE_ALWAYS_UNMARKED);
    setPathByParent(parentPath, getName());
    conversionOutputPath = addParamString("ConversionOutputPath", getUserDocumentsFolder().toStdString(), true);
}

Conversion::~Conversion()
{
    conversionOutputPath.reset();
}

} // namespace preferences
} // namespace tarnel
