#include "reader/VLDetailController.h"

#include "platform/MainQueue.h"
#include "reader/DetailPage.h"
#include "reader/DetailPane.h"
#include "reader/PageBridge.h"

#include <gtkmm/widget.h>
#include <gtkmm/window.h>

namespace vl {

VLDetailController::VLDetailController(std::shared_ptr<platform::Workspace> workspace,
                                       std::shared_ptr<platform::MainQueue> mainQueue)
    : m_workspace(std::move(workspace)), m_mainQueue(std::move(mainQueue))
{}

VLDetailController::~VLDetailController()
{
    // The pane's widget may outlive the reader inside the window: it must not call back.
    if (m_pageView) {
        m_pageView->tearDown();
    }
}

void VLDetailController::setSelectionChangedHandler(VLDetailSelectionChangedHandler handler)
{
    m_selectionChangedHandler = std::move(handler);
}

void VLDetailController::setFocusSidebarHandler(VLDetailFocusSidebarHandler handler)
{
    m_focusSidebarHandler = std::move(handler);
}

void VLDetailController::setHighlightsProvider(VLDetailHighlightsProvider handler)
{
    m_highlightsProvider = std::move(handler);
}

void VLDetailController::setHighlightDeletedHandler(VLDetailHighlightDeletedHandler handler)
{
    m_highlightDeletedHandler = std::move(handler);
}

Gtk::Widget& VLDetailController::view()
{
    loadViewIfNeeded();
    return *m_pageView->widget();
}

void VLDetailController::loadViewIfNeeded()
{
    if (!m_pageView) {
        setPageView(std::make_shared<reader::DetailPane>(m_workspace));
    }
}

void VLDetailController::setPageView(std::shared_ptr<reader::PageView> pageView)
{
    platform::assertMainThread();
    if (m_pageView || !pageView) {
        return;
    }
    m_pageView = std::move(pageView);
    m_pageView->setClient(weak_from_this());
}

void VLDetailController::resetPane()
{
    updateSelectionState(false);
    updateTopBarMaterialForScrolledDown(false);
}

void VLDetailController::showSidebarItem(const VLEntryPtr& entry)
{
    platform::assertMainThread();
    loadViewIfNeeded();
    resetPane();
    m_isShowingLookback = false;
    m_currentEntryID = entry ? entry->entryID : 0;
    m_currentSidebarItem = entry;
    // Without its template (a packaging fault) the reader shows an empty page.
    reader::PageLoad page = reader::postPageForEntry(reader::postTemplate().value_or(""),
                                                     initialThemeStyleBlockForPosts(), entry.get());
    m_pageView->loadHTML(page.html, page.baseURL);
}

void VLDetailController::showLookbackHTML(const std::string& html)
{
    platform::assertMainThread();
    loadViewIfNeeded();
    resetPane();
    m_isShowingLookback = true;
    m_currentEntryID = 0;
    m_currentSidebarItem = nullptr;
    std::string page = reader::htmlForLookbackContent(reader::recapTemplate().value_or(""),
                                                      initialThemeStyleBlockForLookback(), html);
    m_pageView->loadHTML(page, reader::kPlaceholderBaseURL);
    // The arrow keys page through the summary at once.
    focusDetailPane();
}

void VLDetailController::pageDidFinishLoading()
{
    refreshHighlights();
    updateTopBarMaterialForScrolledDown(false);
}

void VLDetailController::refreshHighlights()
{
    std::vector<VLHighlight> highlights;
    if (m_currentEntryID >= 1 && m_highlightsProvider) {
        highlights = m_highlightsProvider(m_currentEntryID);
    }
    // Sent also when empty, so a page is cleared of highlights that went.
    runPageFunction("restoreHighlights",
                    reader::highlightRecordsForEntry(highlights, m_currentEntryID));
}

void VLDetailController::requestSelectionHighlightPayloadWithCompletion(
    VLSelectionPayloadCompletion completion)
{
    platform::assertMainThread();
    if (!completion) {
        return;
    }
    if (!m_pageView) {
        m_mainQueue->dispatch([completion = std::move(completion)] { completion(std::nullopt); });
        return;
    }
    runPageFunction("getSelectionPayload", std::nullopt,
                    [completion = std::move(completion)](std::optional<nlohmann::json> result) {
                        completion(result ? VLSelectionPayload::fromDictionary(*result)
                                          : std::nullopt);
                    });
}

void VLDetailController::clearSelection()
{
    platform::assertMainThread();
    runPageFunction("clearSelection", std::nullopt);
    updateSelectionState(false);
}

bool VLDetailController::focusDetailPane()
{
    return m_pageView && m_pageView->focusPage();
}

void VLDetailController::printCurrentContentForWindow(Gtk::Window* window)
{
    if (!window || !m_pageView) {
        return;
    }
    m_pageView->printPage(*window);
}

void VLDetailController::didReceiveScriptMessage(const std::string& name,
                                                 const nlohmann::json& body)
{
    if (name == "scrollChanged") {
        updateTopBarMaterialForScrolledDown(reader::flagFromMessageBody(body));
    } else if (name == "highlightHover") {
        updateHoveredHighlightWithScriptMessageBody(body);
    } else if (name == "linkHover") {
        updateHoveredLinkWithScriptMessageBody(body);
    } else if (name == "imageClicked") {
        handleImageClickedScriptMessageBody(body);
    } else if (name == "selectionChanged") {
        updateSelectionState(reader::flagFromMessageBody(body));
    }
}

void VLDetailController::pageContentWasLost()
{
    // The page comes back in a fresh process, unselected and at its top.
    resetPane();
}

void VLDetailController::updateSelectionState(bool hasSelection)
{
    if (hasSelection == m_hasTextSelection) {
        return;
    }
    m_hasTextSelection = hasSelection;
    if (m_selectionChangedHandler) {
        auto handler = m_selectionChangedHandler;
        handler(hasSelection);
    }
}

void VLDetailController::updateTopBarMaterialForScrolledDown(bool scrolledDown)
{
    if (!m_pageView || scrolledDown == m_isTopBarMaterialVisible) {
        return;
    }
    m_isTopBarMaterialVisible = scrolledDown;
    m_pageView->setTopBarVisible(scrolledDown);
}

void VLDetailController::runPageFunction(const std::string& functionName,
                                         const std::optional<nlohmann::json>& payload,
                                         reader::EvaluationCompletion completion)
{
    if (!m_pageView) {
        return;
    }
    m_pageView->evaluateScript(reader::javaScriptForRuntimeFunction(functionName, payload),
                               std::move(completion));
}

} // namespace vl
