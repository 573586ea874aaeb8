#include "app/about_dlg.h"

#include "app/file_version.h"

namespace ostrel {

bool CAboutDlg::OnInitDialog() {
    CFileVersion version;
    if (version.Open()) {
        productName = version.GetProductName();
        versionText = "V" + version.QueryValue("ProductVersion");
        copyright = version.QueryValue("LegalCopyright");
        version.Close();
        caption = productName;
    }
    return true;
}

} // namespace ostrel
