#include "app/shell/QuarrowContext.h"

#include "app/context/QuarrowCore.h"
#include "app/screens/ProductStateController.h"
#include "app/screens/ScreenFactory.h"
#include "app/shell/AppConstants.h"
#include "app/shell/MainMenu.h"
#include "app/shell/QuarrowInterface.h"
#include "app/shell/QuarrowMenu.h"
#include "orvane/svg/SVGManager.h"
#include "qwcore/library/SettingsFolder.h"

QuarrowContext::QuarrowContext(juce::ApplicationCommandManager& commandManager)
    : QuarrowContext(commandManager, nullptr)
{}

QuarrowContext::QuarrowContext(juce::ApplicationCommandManager& commandManager,
                               std::shared_ptr<QuarrowInterface> coreToUse)
{
    // A folder that cannot be created is not fatal here: the core and the image service report their own
    // failures when they write there.
    const auto settingsFolder = qwcore::getSettingsFolder();
    settingsFolder.createDirectory();
    const auto imageCache = settingsFolder.getChildFile(".ImageCache");
    imageCache.createDirectory();

    versionText = AppConstants::versionText;
    core = coreToUse != nullptr ? std::move(coreToUse)
                                : std::make_shared<QuarrowCore>(AppConstants::applicationVersion.toStdString());
    productState = std::make_shared<ProductStateController>(core);
    svgManager = std::make_shared<Orvane::SVGManager>(juce::String());
    menu = std::make_shared<QuarrowMenu>(&commandManager, core);
    imageService.setCacheDirectory(imageCache.getFullPathName());
    imageService.setStaticContentUrl(core->getStaticContentUrl());

    installMainMenu(menu.get());
    menu->updateCommandStatus();
}

QuarrowContext::~QuarrowContext()
{
    // The application removes the menu before the context goes; a context that never reached that point
    // must not leave the window bar pointing at a deleted model.
    if (getInstalledMainMenu() == menu.get())
        installMainMenu(nullptr);
    // The members then go in reverse order: screen factory, product list, image service, menu, SVG manager,
    // core.
}
