#include "app/app_globals.h"

#include "app/cleanup_copy.h"
#include "app/product_profile.h"

SetupEngine setupEngine;
FolderBrowser folderBrowser;
DialogPresenter dialogPresenter;
HWND mainWindow = nullptr;
HINSTANCE appInstance = nullptr;

DialogContext programDialogContext() {
    DialogContext context;
    context.instance = appInstance;
    context.engine = &setupEngine;
    context.folderBrowser = &folderBrowser;
    context.presenter = &dialogPresenter;
    context.title = productProfile.title;
    context.makerName = productProfile.makerName;
    context.productFolder = productProfile.productFolder;
    context.fullInstallMegabytes = productProfile.fullInstallMegabytes;
    context.partialInstallMegabytes = productProfile.partialInstallMegabytes;
    context.installMegabytes = &productProfile.installMegabytes;
    context.makeSelfRemoval = makeCleanupCopy;
    return context;
}
