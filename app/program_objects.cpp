/*
 * Fills the main dialog's context with pointers into the caller's objects, which must outlive it,
 * and with values from the product profile.
 */
#include "app/program_objects.h"

#include "app/cleanup_copy.h"
#include "app/product_profile.h"

DialogContext programDialogContext(ProgramObjects& objects) {
    DialogContext context;
    // Copied by value: null if called before the start-up has set it.
    context.instance = objects.instance;
    context.engine = &objects.engine;
    context.folderBrowser = &objects.folderBrowser;
    context.presenter = &objects.presenter;
    context.title = productProfile.title;
    context.makerName = productProfile.makerName;
    context.productFolder = productProfile.productFolder;
    context.fullInstallMegabytes = productProfile.fullInstallMegabytes;
    context.partialInstallMegabytes = productProfile.partialInstallMegabytes;
    // By address, unlike the two sizes above: item selection rewrites it during the run.
    context.installMegabytes = &productProfile.installMegabytes;
    context.makeSelfRemoval = makeCleanupCopy;
    return context;
}
