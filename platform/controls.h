// The controls the dialogs use, bound to template items by id.
#pragma once

#include "platform/cwnd.h"

#include <string>
#include <string_view>

namespace platform {
class ListModel;
}

class CStatic : public CWnd {};
class CEdit : public CWnd {};

class CButton : public CWnd {
public:
    int GetCheck() const;     // 1 when ticked / selected
    void SetCheck(int check); // 1 ticks, 0 clears (a selected radio button too)
    void Click();             // as the user would: toggles and raises its command
};

// A list view in report mode. Cell writes are cheap: an unchanged text is not
// written, and the view repaints changed cells ten times a second, never per write.
class CListCtrl : public CWnd {
public:
    int InsertColumn(int index, const std::string& heading, int width, bool centred);
    int GetColumnCount() const;
    std::string GetColumnHeading(int index) const;
    int GetColumnWidth(int index) const;
    void SetItemCount(int count);                                   // room for items; adds none
    int InsertItem(int index, const std::string& text);             // -1 when index is past the end
    BOOL SetItemText(int item, int subItem, std::string_view text); // FALSE for a cell that does not exist
    // Empties the cells first..last of an item (those that exist), in one go.
    void ClearItemTexts(int item, int first, int last);
    std::string GetItemText(int item, int subItem) const;
    int GetItemCount() const;
    BOOL DeleteItem(int item);
    BOOL DeleteAllItems();

    void Attach(QWidget* widget) override;
    void Detach() override;

private:
    // The view's model, looked up once when the view is bound: cell writes come
    // by the million under a flood.
    platform::ListModel* m_model = nullptr;
};
