// Dialogs: built from their templates, run modally or modelessly, ended, destroyed.
#include "platform/controls.h"
#include "platform/cwnd.h"
#include "platform/screenfit.h"
#include "platform/widgets_p.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <map>

namespace {

CDialog::ModalHandler& ModalHook()
{
    static CDialog::ModalHandler handler;
    return handler;
}

void AddMenuItems(QMenu* menu, const std::vector<platform::MenuItemTemplate>& items, CWnd* owner,
                  std::map<int, QAction*>& actions)
{
    for (const platform::MenuItemTemplate& item : items) {
        if (!item.text) {
            menu->addSeparator();
        } else if (!item.children.empty()) {
            AddMenuItems(menu->addMenu(QString::fromLatin1(item.text)), item.children, owner, actions);
        } else {
            const int id = item.command;
            QAction* action = menu->addAction(QString::fromLatin1(item.text), [owner, id] { owner->OnCmdMsg(id); });
            if (item.shortcut)
                action->setShortcut(QKeySequence(QString::fromLatin1(item.shortcut)));
            actions[id] = action;
        }
    }
}

int SelectedRow(const QAbstractItemView* view)
{
    const QItemSelectionModel* selection = view ? view->selectionModel() : nullptr;
    if (!selection || !selection->hasSelection())
        return -1;
    return selection->selectedIndexes().first().row();
}

// Enter on a list view made with kNotify: what a double-click on its selected
// row does. With none selected, the current row (the one with the focus frame,
// which the view sets without selecting it when it takes the focus) is selected
// first; with no rows, Enter goes on to the dialog as always.
class EnterActivates : public QObject {
public:
    EnterActivates(QAbstractItemView* view, std::function<void()> activate)
        : QObject(view), m_view(view), m_activate(std::move(activate))
    {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == m_view && e->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(e)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                const QModelIndex current = m_view->currentIndex();
                if (SelectedRow(m_view) < 0 && current.isValid())
                    m_view->selectionModel()->select(current,
                                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                if (SelectedRow(m_view) >= 0) {
                    m_activate();
                    return true;
                }
            }
        }
        return QObject::eventFilter(watched, e);
    }

private:
    QAbstractItemView* m_view;
    std::function<void()> m_activate;
};

// The automatic radio buttons of the group `id` belongs to: in tab order, from
// the control that starts the group to the one before the next group's start.
std::vector<QAbstractButton*> RadioGroupOf(const CDialog& dialog, int id)
{
    using platform::CtlKind;
    const std::vector<platform::ControlTemplate>& controls = dialog.Template().controls;
    const auto at = std::find_if(controls.begin(), controls.end(), [id](const platform::ControlTemplate& c) {
        return c.id == id && c.kind == CtlKind::RadioButton;
    });
    if (at == controls.end())
        return {};
    auto first = at;
    while (first != controls.begin() && !(first->style & platform::kGroup))
        --first;
    auto last = at + 1;
    while (last != controls.end() && !(last->style & platform::kGroup))
        ++last;
    std::vector<QAbstractButton*> group;
    for (auto c = first; c != last; ++c)
        if (c->kind == CtlKind::RadioButton)
            if (const CWnd* item = dialog.GetDlgItem(c->id))
                if (auto* button = qobject_cast<QAbstractButton*>(item->GetSafeHwnd()))
                    group.push_back(button);
    return group;
}

// Where the focus goes when it enters a radio button's group: to the button
// selected in it, if any; else to the button itself.
QAbstractButton* GroupEntry(const CDialog& dialog, QAbstractButton* button)
{
    if (button->isChecked())
        return button;
    for (QAbstractButton* other : RadioGroupOf(dialog, button->property("ctlId").toInt()))
        if (other->isChecked() && other->isVisible() && other->isEnabled())
            return other;
    return button;
}

// A group of automatic radio buttons as the keyboard works it on the original
// platform: an arrow key moves the focus to the next (or previous) button of
// the group, round from the last to the first, and selects it, as a click
// does; Tab and Shift+Tab enter the group at its selected button.
class RadioGroupKeys : public QObject {
public:
    RadioGroupKeys(CDialog* dialog, QAbstractButton* button) : QObject(button), m_dialog(dialog), m_button(button) {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched != m_button)
            return false;
        if (e->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(e);
            if (key->key() == Qt::Key_Backtab) {
                // Out of the group, to the tab stop before it: the way there
                // starts at the group's first button, the one in the tab order.
                const std::vector<QAbstractButton*> group =
                    RadioGroupOf(*m_dialog, m_button->property("ctlId").toInt());
                if (group.empty() || group.front() == m_button)
                    return false;
                group.front()->setFocus(Qt::OtherFocusReason);
                QKeyEvent again(QEvent::KeyPress, Qt::Key_Backtab, key->modifiers());
                QCoreApplication::sendEvent(group.front(), &again);
                return true;
            }
            int step = 0;
            if (key->key() == Qt::Key_Down || key->key() == Qt::Key_Right)
                step = 1;
            else if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Left)
                step = -1;
            if (step == 0 || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
                return false;
            Move(step);
            return true;
        }
        if (e->type() == QEvent::FocusIn) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(e)->reason();
            if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) {
                QAbstractButton* entry = GroupEntry(*m_dialog, m_button);
                if (entry != m_button)
                    entry->setFocus(Qt::OtherFocusReason);
            }
        }
        return false;
    }

private:
    void Move(int step)
    {
        const std::vector<QAbstractButton*> group = RadioGroupOf(*m_dialog, m_button->property("ctlId").toInt());
        const auto at = std::find(group.begin(), group.end(), m_button);
        if (at == group.end())
            return;
        const int n = static_cast<int>(group.size());
        const int from = static_cast<int>(at - group.begin());
        for (int k = 1; k < n; ++k) {
            QAbstractButton* next = group[static_cast<std::size_t>(((from + step * k) % n + n) % n)];
            if (!next->isVisible() || !next->isEnabled())
                continue;
            next->setFocus(Qt::OtherFocusReason);
            if (!next->isChecked())
                next->click(); // selects it and raises its command, as a click does
            return;
        }
    }

    CDialog* m_dialog;
    QAbstractButton* m_button;
};

// Properties that carry what FitStaticText needs from the dialog's creation.
constexpr const char* kFitBase = "fitBase";     // on a static: its template rectangle, pixels
constexpr const char* kFitPlaced = "fitPlaced"; // on a static: the rectangle it was given last
constexpr const char* kBaseUnits = "baseUnits"; // on a client area: the dialog's base units
constexpr const char* kBuilt = "built";         // on a client area: the dialog has its size

// Space between a grown text and the control to its right, dialog units.
constexpr int kTextGap = 4;
// The margin the templates keep to the dialog's edge, dialog units.
constexpr int kDialogMargin = 7;

// The space `text` needs in `label` at contents width `width`, as the label paints it.
QSize TextSize(const QLabel* label, const QString& text, int width)
{
    const int flags = int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
    return QFontMetrics(label->font()).boundingRect(QRect(0, 0, std::max(1, width), 1 << 20), flags, text).size();
}

// A dialog of fixed size: its client area of `size`, the window just around it
// (and its menu bar). On a screen too small for it the window is made smaller
// and the client area scrolls (see KeepOnScreen).
void SetClientFixedSize(QWidget* client, QSize size)
{
    client->setFixedSize(size);
    QWidget* window = client->window();
    if (window == client)
        return;
    const QLayout* layout = window->layout();
    const int menu = layout && layout->menuBar() ? layout->menuBar()->sizeHint().height() : 0;
    window->setFixedSize(size.width(), size.height() + menu);
}

// Makes the client area of a dialog hold `rect` with the dialog's margin right
// and below: a dialog of fixed size gets a larger fixed size, a resizable one a
// larger window.
void GrowToHold(QWidget* client, const QRect& rect, QSize margin)
{
    const QSize need(rect.right() + 1 + margin.width(), rect.bottom() + 1 + margin.height());
    const QSize have = client->size();
    if (need.width() <= have.width() && need.height() <= have.height())
        return;
    const QSize grown = have.expandedTo(need);
    if (client->minimumSize() == client->maximumSize()) {
        SetClientFixedSize(client, grown);
    } else {
        QWidget* window = client->window();
        window->resize(window->size() + (grown - have));
        client->setMinimumSize(client->minimumSize().expandedTo(QSize(rect.right() + 1, rect.bottom() + 1)));
        client->resize(grown);
    }
}

} // namespace

void platform::FitStaticText(QLabel* label)
{
    const QVariant baseValue = label ? label->property(kFitBase) : QVariant();
    QWidget* client = label ? label->parentWidget() : nullptr;
    if (!baseValue.isValid() || !client || !client->property(kBuilt).toBool())
        return;
    QRect base = baseValue.toRect();
    // Placed elsewhere since (by the program): the new place is where it grows from.
    const QVariant placed = label->property(kFitPlaced);
    if (placed.isValid() && placed.toRect() != label->geometry())
        base = label->geometry();

    const QString text = label->text();
    // Runs of blanks line up columns: wrapping would break them apart.
    const bool oneLine = text.contains(QStringLiteral("  "));
    label->setWordWrap(!oneLine);

    const QSize units = client->property(kBaseUnits).toSize();
    const auto px = [](int du, int unit, int div) { return (du * unit + div / 2) / div; };
    const QSize margin(px(kDialogMargin, units.width(), 4), px(kDialogMargin, units.height(), 8));
    // What the frame and margins take of the control's rectangle.
    const QSize frame = label->size() - label->contentsRect().size();
    const auto fits = [&](int width, int height) {
        const QSize need = TextSize(label, text, width - frame.width());
        return need.width() <= width - frame.width() && need.height() <= height - frame.height();
    };

    // The room to the right: up to the next control beside it, or the dialog's margin.
    int right = std::max(base.right() + 1, client->width() - margin.width());
    const QList<QWidget*> siblings = client->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* other : siblings) {
        const QRect r = other->geometry();
        const bool beside = r.left() > base.right() && r.top() <= base.bottom() && r.bottom() >= base.top();
        if (other != label && beside)
            right = std::min(right, r.left() - px(kTextGap, units.width(), 4));
    }
    const int room = std::max(base.width(), right - base.left());

    QRect rect = base;
    if (text.isEmpty() || fits(base.width(), base.height())) {
        // As the template drew it.
    } else if (oneLine) {
        const QSize need = TextSize(label, text, 1 << 20) + frame;
        rect.setSize(need.expandedTo(base.size()));
    } else if (fits(room, base.height())) {
        // Wider, as little as will do.
        int lo = base.width(), hi = room;
        while (lo + 1 < hi) {
            const int mid = (lo + hi) / 2;
            (fits(mid, base.height()) ? hi : lo) = mid;
        }
        rect.setWidth(hi);
    } else {
        // Taller, wrapped at the template's width; wider only for a word that
        // is wider than that.
        const int word = TextSize(label, text, 1).width() + frame.width();
        const int width = std::max(base.width(), word);
        rect.setSize(QSize(width, TextSize(label, text, width - frame.width()).height() + frame.height())
                         .expandedTo(base.size()));
        // Where that would run into a control below it: one line, and the dialog wider.
        for (QWidget* other : siblings) {
            const QRect r = other->geometry();
            if (other != label && !r.intersects(base) && r.intersects(rect)) {
                rect.setSize((TextSize(label, text, 1 << 20) + frame).expandedTo(base.size()));
                break;
            }
        }
    }
    label->setGeometry(rect);
    label->setProperty(kFitPlaced, rect);
    if (rect != base)
        GrowToHold(client, rect, margin);
}

int platform::GetListSelection(const CWnd* list)
{
    return SelectedRow(list ? qobject_cast<QAbstractItemView*>(list->GetSafeHwnd()) : nullptr);
}

void platform::SetListSelection(CWnd* list, int row)
{
    auto* view = list ? qobject_cast<QAbstractItemView*>(list->GetSafeHwnd()) : nullptr;
    if (!view || !view->model() || !view->selectionModel())
        return;
    if (row < 0 || row >= view->model()->rowCount()) {
        view->selectionModel()->clear();
        return;
    }
    view->selectionModel()->setCurrentIndex(view->model()->index(row, 0),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void CDialog::CreateWindowFromTemplate()
{
    using namespace platform;
    DestroyWidget();
    m_ended = false;

    QWidget* parentWidget = m_parent ? m_parent->GetSafeHwnd() : nullptr;
    auto* dlg = new DialogWidget(this, parentWidget);
    dlg->setAttribute(Qt::WA_DeleteOnClose, false);
    dlg->setWindowTitle(QString::fromLatin1(m_template.caption));
    if (m_template.resizable) {
        dlg->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                            Qt::WindowCloseButtonHint);
    } else {
        dlg->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    }

    // The template's font ("MS Shell Dlg") stands for the desktop's dialog font:
    // the application's own family at the template's point size.
    QFont font = QApplication::font();
    font.setPointSize(m_template.pointSize);
    dlg->setFont(font);
    const QFontMetrics fm(font);
    // Dialog base units as the original platform derives them from a font.
    const int avg = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    m_baseX = std::max(1, (avg / 26 + 1) / 2);
    m_baseY = std::max(1, fm.height());

    auto* layout = new QVBoxLayout(dlg);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (m_template.menu) {
        auto* bar = new QMenuBar(dlg);
        for (const MenuItemTemplate& popup : m_template.menu->popups)
            AddMenuItems(bar->addMenu(QString::fromLatin1(popup.text)), popup.children, this, m_menuItems);
        layout->setMenuBar(bar);
    }
    auto* client = new ClientWidget(this, dlg);
    client->setProperty(kBaseUnits, QSize(m_baseX, m_baseY));
    // The client area scrolls only where the window is smaller than it (a small
    // screen, a large font): at its own size there is no bar and no frame, and
    // every control is where the template puts it.
    auto* scroller = new QScrollArea(dlg);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setFocusPolicy(Qt::NoFocus); // Tab goes from control to control, as before
    scroller->setWidgetResizable(true);
    scroller->setWidget(client);
    layout->addWidget(scroller);

    m_widget = dlg;
    m_client = client;

    for (const ControlTemplate& c : m_template.controls)
        AddControl(c);

    const CRect size = MapDialogRect(0, 0, m_template.cx, m_template.cy);
    const int menuHeight = layout->menuBar() ? layout->menuBar()->sizeHint().height() : 0;
    if (m_template.resizable) {
        // Smaller than its controls reach, the client area scrolls.
        QSize reach(0, 0);
        for (const ControlTemplate& c : m_template.controls) {
            const CRect r = MapDialogRect(c.x, c.y, c.cx, c.cy);
            reach = reach.expandedTo(QSize(r.right, r.bottom));
        }
        client->setMinimumSize(reach);
        dlg->setMinimumSize(120, menuHeight + 40);
        dlg->resize(size.Width(), size.Height() + menuHeight);
        client->resize(size.Width(), size.Height());
    } else {
        SetClientFixedSize(client, QSize(size.Width(), size.Height()));
    }
    // Now that the dialog has its size, the static texts know their room.
    client->setProperty(kBuilt, true);
    for (QLabel* label : client->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        FitStaticText(label);
    // The native window is made when it is first shown: a position given before
    // then is its frame's (the window system puts the frame there, whatever
    // frame it draws), as GetWindowRect reports it.
    KeepOnScreen(dlg, true);
}

CWnd* CDialog::AddControl(const platform::ControlTemplate& c)
{
    using namespace platform;
    auto* client = m_client;
    auto* dlg = m_widget;
    if (!client)
        return nullptr;
    const QFontMetrics fm(dlg->font());
    {
        const CRect r = MapDialogRect(c.x, c.y, c.cx, c.cy);
        const QString text = c.text ? QString::fromLatin1(c.text) : QString();
        QWidget* w = nullptr;
        std::unique_ptr<CWnd> wrapper;
        switch (c.kind) {
        case CtlKind::Edit: {
            auto* edit = new QLineEdit(client);
            if (c.style & kNumber)
                edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
            const int id = c.id;
            QObject::connect(edit, &QLineEdit::textChanged, dlg, [this, id] { OnEditChanged(id); });
            w = edit;
            wrapper = std::make_unique<CEdit>();
            break;
        }
        case CtlKind::PushButton:
        case CtlKind::DefPushButton: {
            auto* button = new QPushButton(text, client);
            button->setAutoDefault(false);
            button->setDefault(c.kind == CtlKind::DefPushButton);
            const int id = c.id;
            QObject::connect(button, &QPushButton::clicked, dlg, [this, id] { OnCmdMsg(id); });
            w = button;
            wrapper = std::make_unique<CButton>();
            break;
        }
        case CtlKind::CheckBox:
        case CtlKind::RadioButton: {
            QAbstractButton* button = c.kind == CtlKind::CheckBox
                                          ? static_cast<QAbstractButton*>(new QCheckBox(text, client))
                                          : new QRadioButton(text, client);
            const int id = c.id;
            QObject::connect(button, &QAbstractButton::clicked, dlg, [this, id] { OnCmdMsg(id); });
            if (c.kind == CtlKind::RadioButton)
                button->installEventFilter(new RadioGroupKeys(this, button));
            w = button;
            wrapper = std::make_unique<CButton>();
            break;
        }
        case CtlKind::GroupBox: {
            auto* group = new QGroupBox(text, client);
            // A frame drawn behind the buttons it groups: clicks go through it.
            group->setAttribute(Qt::WA_TransparentForMouseEvents);
            group->setFocusPolicy(Qt::NoFocus);
            w = group;
            wrapper = std::make_unique<CStatic>();
            break;
        }
        case CtlKind::Static: {
            auto* label = new QLabel(text, client);
            label->setTextFormat(Qt::PlainText);
            label->setAlignment(((c.style & kCentre) ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
            label->setWordWrap(!text.contains(QStringLiteral("  ")));
            // A hidden static marks a place (the lamp): it keeps its rectangle.
            if (!(c.style & kHidden))
                label->setProperty(kFitBase, QRect(r.left, r.top, r.Width(), r.Height()));
            if (c.style & kSunken)
                label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            w = label;
            wrapper = std::make_unique<CStatic>();
            break;
        }
        case CtlKind::Icon: {
            auto* label = new QLabel(client);
            if (HICON icon = LoadIcon(c.text ? std::atoi(c.text) : 0))
                label->setPixmap(icon->pixmap(32, 32));
            w = label;
            wrapper = std::make_unique<CStatic>();
            break;
        }
        case CtlKind::ComboBox: {
            auto* combo = new QComboBox(client);
            combo->setEditable(c.style & kEditable);
            combo->addItems(text.split(QLatin1Char('\n'), Qt::SkipEmptyParts));
            combo->setMaxVisibleItems(16);
            w = combo;
            wrapper = std::make_unique<CWnd>();
            break;
        }
        case CtlKind::ListView: {
            auto* view = new QTableView(client);
            auto* model = new ListModel(view);
            view->setModel(model);
            view->setSelectionBehavior(QAbstractItemView::SelectRows);
            view->setSelectionMode(QAbstractItemView::SingleSelection);
            view->setEditTriggers(QAbstractItemView::NoEditTriggers);
            view->setShowGrid(false);
            view->setWordWrap(false);
            view->setSortingEnabled(false);
            view->verticalHeader()->hide();
            view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
            view->verticalHeader()->setDefaultSectionSize(fm.height() + 4);
            view->horizontalHeader()->setSectionsClickable(!(c.style & kNoSortHeader));
            view->horizontalHeader()->setHighlightSections(false);
            view->horizontalHeader()->setStretchLastSection(false);
            // Tab leaves the list for the next control, as a list view's does;
            // arrows move between rows.
            view->setTabKeyNavigation(false);
            if (!text.isEmpty())
                view->setAccessibleName(text);
            if (c.style & kNotify) {
                const int id = c.id;
                QObject::connect(view, &QAbstractItemView::doubleClicked, dlg, [this, id](const QModelIndex& index) {
                    if (index.isValid())
                        OnCmdMsg(id);
                });
                view->installEventFilter(new EnterActivates(view, [this, id] { OnCmdMsg(id); }));
            }
            w = view;
            wrapper = std::make_unique<CListCtrl>();
            break;
        }
        }
        w->setGeometry(r.left, r.top, r.Width(), r.Height());
        w->setProperty("ctlId", c.id);
        if (c.name)
            w->setAccessibleName(QString::fromLatin1(c.name));
        const bool focusable =
            (c.style & kTabStop) && c.kind != CtlKind::Static && c.kind != CtlKind::GroupBox && c.kind != CtlKind::Icon;
        // The other buttons of a radio group take the focus from a click, so
        // that the arrows go on from the one clicked; Tab still skips them.
        w->setFocusPolicy(focusable                         ? Qt::StrongFocus
                          : c.kind == CtlKind::RadioButton ? Qt::ClickFocus
                                                            : Qt::NoFocus);
        if (c.kind == CtlKind::GroupBox)
            w->lower();
        w->setVisible(!(c.style & kHidden));
        // A control added to a dialog of fixed size after it was built: the
        // dialog grows to hold it, with the usual margin below and right.
        if (client->minimumSize() == client->maximumSize()) {
            const CRect need = MapDialogRect(0, 0, c.x + c.cx + 7, c.y + c.cy + 7);
            SetClientFixedSize(client, QSize(std::max(client->width(), need.Width()),
                                             std::max(client->height(), need.Height())));
        } else if (client->property(kBuilt).toBool()) {
            client->setMinimumSize(client->minimumSize().expandedTo(QSize(r.right, r.bottom)));
        }
        if (auto* label = qobject_cast<QLabel*>(w))
            FitStaticText(label);
        if (c.id > 0) {
            wrapper->Attach(w);
            CWnd* item = wrapper.get();
            m_items[c.id] = std::move(wrapper);
            return item;
        }
        m_extras.push_back(std::move(wrapper));
        m_extras.back()->Attach(w);
        return m_extras.back().get();
    }
}

// ---------------------------------------------------------------- CDialog

CDialog::CDialog(const platform::DialogTemplate& tmpl, CWnd* parent) : m_template(tmpl), m_parent(parent) {}

CDialog::~CDialog()
{
    DestroyWidget();
}

void CDialog::SetModalHandler(ModalHandler handler)
{
    ModalHook() = std::move(handler);
}

CRect CDialog::MapDialogRect(int x, int y, int cx, int cy) const
{
    auto mx = [this](int v) { return (v * m_baseX + 2) / 4; };
    auto my = [this](int v) { return (v * m_baseY + 4) / 8; };
    return {mx(x), my(y), mx(x + cx), my(y + cy)};
}

CWnd* CDialog::GetDlgItem(int id) const
{
    auto it = m_items.find(id);
    return it == m_items.end() ? nullptr : it->second.get();
}

void CDialog::DDX_Control(int id, CWnd& control)
{
    if (CWnd* item = GetDlgItem(id))
        control.Attach(item->m_widget);
    m_bound.push_back(&control);
}

BOOL CDialog::OnInitDialog()
{
    return TRUE;
}

void CDialog::OnOK()
{
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

BOOL CDialog::OnCmdMsg(int id)
{
    if (CWnd::OnCmdMsg(id))
        return TRUE;
    if (id == IDOK) {
        OnOK();
        return TRUE;
    }
    if (id == IDCANCEL) {
        OnCancel();
        return TRUE;
    }
    return FALSE;
}

void CDialog::OnSysCommand(UINT id, LPARAM)
{
    if ((id & 0xFFF0) == SC_CLOSE)
        OnCmdMsg(IDCANCEL);
}

void CDialog::EndDialog(int result)
{
    m_result = result;
    m_ended = true;
    if (!m_widget)
        return;
    if (m_modalRunning)
        static_cast<platform::DialogWidget*>(m_widget)->QDialog::done(result);
    else
        m_widget->hide();
}

BOOL CDialog::Create()
{
    if (m_widget)
        return TRUE;
    CreateWindowFromTemplate();
    DoDataExchange();
    const BOOL focusFirst = OnInitDialog();
    if (!m_widget)
        return FALSE;
    m_widget->show();
    if (focusFirst)
        FocusFirstTabStop();
    return TRUE;
}

int CDialog::DoModal()
{
    m_ended = false;
    CreateWindowFromTemplate();
    DoDataExchange();
    const BOOL focusFirst = OnInitDialog();
    if (!m_widget)
        return IDCANCEL;
    auto* dlg = static_cast<platform::DialogWidget*>(m_widget);
    if (!m_ended) {
        m_modalRunning = true;
        if (ModalHook()) {
            // Tests answer the dialog from inside its modal loop, once it is up.
            QTimer::singleShot(0, dlg, [this] {
                if (m_modalRunning && ModalHook())
                    ModalHook()(*this);
            });
        }
        dlg->setModal(true);
        dlg->show();
        if (focusFirst)
            FocusFirstTabStop();
        if (!m_ended)
            m_result = dlg->exec();
        m_modalRunning = false;
    }
    const int result = m_result;
    DestroyWidget();
    return result;
}

BOOL CDialog::DestroyWindow()
{
    if (!m_widget)
        return FALSE;
    DestroyWidget();
    return TRUE;
}

void CDialog::GotoDlgCtrl(CWnd* control)
{
    if (!control || !control->m_widget)
        return;
    control->m_widget->setFocus(Qt::OtherFocusReason);
    if (auto* edit = qobject_cast<QLineEdit*>(control->m_widget))
        edit->selectAll();
}

void CDialog::FocusFirstTabStop()
{
    for (const platform::ControlTemplate& c : m_template.controls) {
        if ((c.style & platform::kTabStop) && c.id > 0) {
            if (CWnd* item = GetDlgItem(c.id)) {
                QWidget* first = item->m_widget;
                // A group of radio buttons is entered at its selected one.
                if (auto* radio = qobject_cast<QRadioButton*>(first))
                    first = GroupEntry(*this, radio);
                first->setFocus(Qt::OtherFocusReason);
                return;
            }
        }
    }
}

void CDialog::DestroyWidget()
{
    if (!m_widget)
        return;
    OnDestroy();
    for (const auto& [id, qtId] : m_timers)
        m_widget->killTimer(qtId);
    m_timers.clear();
    auto* dlg = static_cast<platform::DialogWidget*>(m_widget);
    dlg->Detach();
    if (auto* client = static_cast<platform::ClientWidget*>(m_client))
        client->Detach();
    for (CWnd* bound : m_bound)
        bound->Detach();
    m_bound.clear();
    for (auto& [id, item] : m_items)
        item->Detach();
    m_items.clear();
    m_extras.clear();
    m_menuItems.clear();
    Detach();
    dlg->hide();
    delete dlg;
}

QAction* CDialog::MenuItem(int id) const
{
    auto it = m_menuItems.find(id);
    return it == m_menuItems.end() ? nullptr : it->second;
}

void CDialog::CheckMenuItem(int id, bool checked)
{
    if (QAction* item = MenuItem(id)) {
        item->setCheckable(true);
        item->setChecked(checked);
    }
}

void CDialog::EnableMenuItem(int id, bool enabled)
{
    if (QAction* item = MenuItem(id))
        item->setEnabled(enabled);
}

bool CDialog::IsMenuItemChecked(int id) const
{
    const QAction* item = MenuItem(id);
    return item && item->isChecked();
}

bool CDialog::IsMenuItemEnabled(int id) const
{
    const QAction* item = MenuItem(id);
    return item && item->isEnabled();
}
