// Building a dialog's window from its template.
#include "platform/controls.h"
#include "platform/cwnd.h"
#include "platform/widgets_p.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTableView>
#include <QVBoxLayout>
#include <map>

namespace {

// A function-local static is built on first use, so RegisterIcon works even when called from
// another file's static initialiser.
std::map<int, HICON>& Icons()
{
    static std::map<int, HICON> icons;
    return icons;
}

// Calls itself for each entry that has children, so menus nest to whatever depth the template has;
// the command of such an entry is not used. The actions keep the raw `owner` pointer, so the owner
// must outlive the menu.
void AddMenuItems(QMenu* menu, const std::vector<platform::MenuItemTemplate>& items, CWnd* owner)
{
    for (const platform::MenuItemTemplate& item : items) {
        if (!item.text) {
            menu->addSeparator();
        } else if (!item.children.empty()) {
            AddMenuItems(menu->addMenu(QString::fromLatin1(item.text)), item.children, owner);
        } else {
            // Copied so that the action holds its own value and does not depend on the template
            // item after the menu is built.
            const int id = item.command;
            menu->addAction(QString::fromLatin1(item.text), [owner, id] { owner->OnCmdMsg(id); });
        }
    }
}

} // namespace

// Registering an id again replaces the stored handle; the old icon is not deleted here.
void platform::RegisterIcon(int id, HICON icon)
{
    Icons()[id] = icon;
}

HICON platform::LoadIcon(int id)
{
    // Uses find rather than operator[], so asking for an unknown id gives nullptr without adding
    // an empty entry.
    auto it = Icons().find(id);
    return it == Icons().end() ? nullptr : it->second;
}

// Builds in a fixed order: frame, font and base units, menu bar and client area, controls, then
// the final size. AddControl relies on the earlier steps, since it reads m_client, m_widget and
// the dialog's font.
void CDialog::CreateWindowFromTemplate()
{
    using namespace platform;
    DestroyWidget();
    m_ended = false;

    QWidget* parentWidget = m_parent ? m_parent->GetSafeHwnd() : nullptr;
    auto* dlg = new DialogWidget(this, parentWidget);
    // Closing only hides the widget, so m_widget and m_client stay valid afterwards.
    dlg->setAttribute(Qt::WA_DeleteOnClose, false);
    dlg->setWindowTitle(QString::fromLatin1(m_template.caption));
    if (m_template.resizable) {
        dlg->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                            Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    } else {
        dlg->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                            Qt::WindowCloseButtonHint);
    }

    // The template's font ("MS Shell Dlg") stands for the desktop's dialog font:
    // the application's own family at the template's point size.
    QFont font = QApplication::font();
    font.setPointSize(m_template.pointSize);
    dlg->setFont(font);
    const QFontMetrics fm(font);
    // Dialog base units as the original platform derives them from a font.
    const int avg = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The average letter width, rounded to the nearest pixel: 52 letters measuring 390 pixels give
    // 390 / 26 = 15, and (15 + 1) / 2 = 8 for a true average of 7.5. The lower bound of 1 keeps
    // the units from becoming zero with a tiny font.
    m_baseX = std::max(1, (avg / 26 + 1) / 2);
    m_baseY = std::max(1, fm.height());

    auto* layout = new QVBoxLayout(dlg);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (m_template.menu) {
        auto* bar = new QMenuBar(dlg);
        for (const MenuItemTemplate& popup : m_template.menu->popups)
            AddMenuItems(bar->addMenu(QString::fromLatin1(popup.text)), popup.children, this);
        // The layout places the menu bar above the client widget, so control positions count from
        // below the menu.
        layout->setMenuBar(bar);
    }
    auto* client = new ClientWidget(this, dlg);
    layout->addWidget(client);

    // Must be set before the loop below: AddControl returns nullptr without creating anything
    // while m_client is null.
    m_widget = dlg;
    m_client = client;

    // Qt's default tab order is the order of creation, so the order of the template's controls
    // becomes the tab order.
    for (const ControlTemplate& c : m_template.controls)
        AddControl(c);

    const CRect size = MapDialogRect(0, 0, m_template.cx, m_template.cy);
    // The template's size covers the client area only. For a resizable dialog the menu is added by
    // hand: a client 300 pixels high under a 25 pixel menu bar needs a dialog of 325.
    const int menuHeight = layout->menuBar() ? layout->menuBar()->sizeHint().height() : 0;
    if (m_template.resizable) {
        client->setMinimumSize(0, 0);
        dlg->setMinimumSize(120, menuHeight + 40);
        dlg->resize(size.Width(), size.Height() + menuHeight);
    } else {
        // Equal minimum and maximum sizes are what AddControl looks for when it decides whether to
        // grow the dialog, so this comes after the loop that adds the template's own controls.
        client->setFixedSize(size.Width(), size.Height());
    }
    // The native window now, so that its frame is known before anyone places it
    // by its outer rectangle.
    dlg->winId();
}

// Creates the Qt widget as a child of the client area and a wrapper attached to it. The dialog
// keeps ownership of the wrapper; the caller gets a plain pointer, or nullptr when there is no
// client area.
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
            // textChanged also fires when code sets the text, so OnEditChanged is not limited to
            // typing. With `dlg` as context the connection ends when the dialog widget is
            // destroyed.
            QObject::connect(edit, &QLineEdit::textChanged, dlg, [this, id] { OnEditChanged(id); });
            w = edit;
            wrapper = std::make_unique<CEdit>();
            break;
        }
        case CtlKind::PushButton:
        case CtlKind::DefPushButton: {
            auto* button = new QPushButton(text, client);
            // Push buttons in a QDialog are auto-default unless told otherwise, and would take
            // over the Enter key when focused.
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
            QAbstractButton* button = c.kind == CtlKind::CheckBox ? static_cast<QAbstractButton*>(new QCheckBox(text, client))
                                                                  : new QRadioButton(text, client);
            const int id = c.id;
            // clicked, unlike toggled, is not emitted by setChecked, so setting the state from
            // code raises no command.
            QObject::connect(button, &QAbstractButton::clicked, dlg, [this, id] { OnCmdMsg(id); });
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
            // Two blanks in a row mark aligned columns, which wrapping would break up.
            label->setWordWrap(!text.contains(QStringLiteral("  ")));
            if (c.style & kSunken)
                label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            w = label;
            wrapper = std::make_unique<CStatic>();
            break;
        }
        case CtlKind::Icon: {
            auto* label = new QLabel(client);
            // The template text holds the icon's id in decimal; a null text looks up id 0. An id
            // that was never registered leaves the label empty.
            if (HICON icon = LoadIcon(c.text ? std::atoi(c.text) : 0))
                label->setPixmap(icon->pixmap(32, 32));
            w = label;
            wrapper = std::make_unique<CStatic>();
            break;
        }
        case CtlKind::ComboBox: {
            auto* combo = new QComboBox(client);
            combo->setEditable(c.style & kEditable);
            // "5\n6\n7\n8" gives four entries. Skipping empty parts means that a control without
            // text starts with no entries instead of one blank one.
            combo->addItems(text.split(QLatin1Char('\n'), Qt::SkipEmptyParts));
            combo->setMaxVisibleItems(16);
            w = combo;
            wrapper = std::make_unique<CWnd>();
            break;
        }
        case CtlKind::ListView: {
            auto* view = new QTableView(client);
            // The view is the model's parent and deletes it.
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
            w = view;
            wrapper = std::make_unique<CListCtrl>();
            break;
        }
        }
        w->setGeometry(r.left, r.top, r.Width(), r.Height());
        w->setProperty("ctlId", c.id);
        const bool focusable = (c.style & kTabStop) && c.kind != CtlKind::Static && c.kind != CtlKind::GroupBox &&
                               c.kind != CtlKind::Icon;
        // Replaces the Qt class's own default. Without kTabStop a control takes no focus from a
        // mouse click either, not just from the Tab key.
        w->setFocusPolicy(focusable ? Qt::StrongFocus : Qt::NoFocus);
        if (c.kind == CtlKind::GroupBox)
            w->lower();
        // Needed for visible controls too: Qt does not show a child added to a window that is
        // already on screen until it is told to.
        w->setVisible(!(c.style & kHidden));
        // A control added to a dialog of fixed size after it was built: the
        // dialog grows to hold it, with the usual margin below and right.
        if (client->minimumSize() == client->maximumSize()) {
            // A control at x 150 that is 50 wide needs 150 + 50 + 7 = 207 dialog units. The
            // maximum with the present size means that the client area never shrinks here.
            const CRect need = MapDialogRect(0, 0, c.x + c.cx + 7, c.y + c.cy + 7);
            client->setFixedSize(std::max(client->width(), need.Width()), std::max(client->height(), need.Height()));
        }
        // Controls with a positive id are kept by id, and a second one with the same id replaces
        // the first one's wrapper. The others go to m_extras, which keeps their wrappers alive.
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
