#include "app/quillmotedlg.h"

#include "app/aboutdlg.h"
#include "app/placement.h"
#include "monitor/busmonitor.h"
#include "monitor/monitorwindow.h"
#include "offline/offlinelog.h"
#include "platform/msgbox.h"
#include "platform/profile.h"
#include "plot/dbcsignals.h"
#include "plot/plot.h"
#include "res/resource.h"
#include "res/resources.h"
#include "trace/trace.h"
#include "txlist/transmit.h"

using platform::GetProfileInt;
using platform::WriteProfileInt;

// Null until OnInitDialog has placed and shown the window.
CWnd* g_pMainDlg = nullptr;

CQuillmoteDlg::CQuillmoteDlg(CWnd* parent) : CDialog(res::Dialog(IDD_QUILLMOTE_DIALOG), parent)
{
    m_hIcon = res::AppIcon();

    // Command 1 (Enter) does nothing (OnOK); command 2 ends the dialog; "Save",
    // "Save As" and "Hex" have no entry and do nothing.
    OnCommand(ID_FILTER_VALUES, &CQuillmoteDlg::OnFilterValues);
    OnCommand(ID_COMPORT_PARAMETERS, &CQuillmoteDlg::OnComPortParameters);
    OnCommand(ID_COMPORT_NUMBER, &CQuillmoteDlg::OnComPortNumber);
    OnCommand(ID_RX_DATA, &CQuillmoteDlg::OnRxData);
    OnCommand(ID_COMPORT_OPEN, &CQuillmoteDlg::OnComPortOpen);
    OnCommand(ID_CLOSE_CANPORT, &CQuillmoteDlg::CloseCanPort);
    OnCommand(ID_OPEN_CANPORT, &CQuillmoteDlg::OpenCanPort);
    OnCommand(ID_SELECT_CANSPEED, &CQuillmoteDlg::OnSelectCanSpeed);
    // The dialog's button and the menu entry above share one handler, so both open the channel the
    // same way.
    OnCommand(IDC_OPEN_CAN, &CQuillmoteDlg::OpenCanPort);
    OnCommand(IDC_CLEAR_ALL, &CQuillmoteDlg::OnClearAll);
    OnCommand(IDC_SEND, &CQuillmoteDlg::OnSend);
    OnCommand(ID_HELP, &CQuillmoteDlg::OnHelp);
    OnCommand(ID_SERIAL_LOST, &CQuillmoteDlg::OnSerialLost);
    OnCommand(ID_FILE_RECORD, &CQuillmoteDlg::OnRecordToFile);
    OnCommand(ID_FILE_STOP_RECORDING, &CQuillmoteDlg::OnStopRecording);
    OnCommand(ID_ADAPTER_TIMESTAMPS, &CQuillmoteDlg::OnAdapterTimeStamps);
    OnCommand(ID_LISTEN_ONLY, &CQuillmoteDlg::OnListenOnly);
    OnCommand(ID_SEND_FRAME, &CQuillmoteDlg::OnSendFrame);
    OnCommand(ID_VIEW_MONITOR, &CQuillmoteDlg::OnBusMonitor);
    OnCommand(ID_VIEW_TRACE, &CQuillmoteDlg::OnTrace);
    OnCommand(ID_VIEW_PLOT, &CQuillmoteDlg::OnPlot);
    OnCommand(ID_FILE_OPEN_DATABASE, &CQuillmoteDlg::OnOpenDatabase);
    OnCommand(ID_FILE_CLOSE_DATABASE, &CQuillmoteDlg::OnCloseDatabase);
    OnCommand(ID_FILE_EXPORT_SIGNALS, &CQuillmoteDlg::OnExportSignals);
    OnCommand(ID_FILE_OPEN_LOG, &CQuillmoteDlg::OnOpenLog);
    OnCommand(ID_FILE_BACK_TO_LIVE, &CQuillmoteDlg::OnBackToLive);
    OnCommand(ID_TRANSMIT_LIST, &CQuillmoteDlg::OnTransmitList);
    OnCommand(ID_FILE_PLAY_LOG, &CQuillmoteDlg::OnPlayLog);
}

// DestroyWindow is called here because in the base class's destructor the virtual OnDestroy would
// no longer reach this class.
CQuillmoteDlg::~CQuillmoteDlg()
{
    // The window goes first (OnDestroy still sees every member), then the
    // members: the serial link closes the port last.
    DestroyWindow();
}

void CQuillmoteDlg::DoDataExchange()
{
    CDialog::DoDataExchange();
    DDX_Control(IDC_CAN_STATUS, m_statusText);
    DDX_Control(IDC_LIST, m_list);
    DDX_Control(IDC_SORT, m_sortCheck);
}

BOOL CQuillmoteDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    if (CMenu* pSysMenu = GetSystemMenu(FALSE)) {
        const CString strAboutMenu = res::LoadString(IDS_ABOUTBOX);
        if (!strAboutMenu.empty()) {
            pSysMenu->AppendMenu(MF_SEPARATOR);
            pSysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, strAboutMenu.c_str());
        }
    }

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    // Placement from the last run.
    const int x = GetProfileInt("WindowPos", "X", -1);
    const int y = GetProfileInt("WindowPos", "Y", -1);
    const int cx = GetProfileInt("WindowPos", "cx", -1);
    CRect rc;
    GetWindowRect(&rc);
    int minCx = 0;
    GetMinTrackSize(&minCx, nullptr);
    const Placement place = PlaceWindow(x, y, cx, rc.Width(), rc.Height(), GetWorkArea(), minCx);
    if (place.move)
        SetWindowPos(nullptr, place.x, place.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    if (place.resize)
        SetWindowPos(nullptr, 0, 0, place.cx, rc.Height(), SWP_NOMOVE | SWP_NOZORDER);

    ShowWindow(SW_SHOWNORMAL);
    g_pMainDlg = this;

    m_portNum = GetProfileInt("ComPort", "PortNum", 0);
    m_canOpen = 0;
    m_canSpeed = GetProfileInt("CANPort", "Speed", 4);
    m_adapterTimeStamps = GetProfileInt("CANPort", "AdapterTimeStamps", 0) != 0;
    m_listenOnly = GetProfileInt("CANPort", "ListenOnly", 0) != 0;
    CheckMenuItem(ID_ADAPTER_TIMESTAMPS, m_adapterTimeStamps != 0);
    CheckMenuItem(ID_LISTEN_ONLY, m_listenOnly != 0);
    UpdateTitle();

    m_filterLow = 0;
    m_filterHigh = 0xFFFF;
    m_canOpen = 0;

    m_redBrush = std::make_unique<CBrush>(RGB(255, 0, 0));
    m_greenBrush = std::make_unique<CBrush>(RGB(0, 255, 0));

    SetupColumns();

    // Beside the send row, right of the Send button: free in the specified layout.
    m_recordIndicator = AddControl({-1, platform::CtlKind::Static, "", 316, 172, 58, 34,
                                    platform::kHidden | platform::kMultiline | platform::kNoPrefix});
    EnableMenuItem(ID_FILE_STOP_RECORDING, false);
    LoadDatabases();
    EnableMenuItem(ID_FILE_BACK_TO_LIVE, false);
    ShareKeysWithViews();
    Monitor().Restore();
    Trace().Restore();
    Plot().Restore();
    return TRUE;
}

// The callback keeps the menu's check mark in step with the window, so OnTrace need not set it. It
// captures this, and OnDestroy drops the view while the dialog still exists.
trace::Trace& CQuillmoteDlg::Trace()
{
    if (!m_trace)
        m_trace = std::make_unique<trace::Trace>(*this, [this](bool shown) { CheckMenuItem(ID_VIEW_TRACE, shown); });
    return *m_trace;
}

void CQuillmoteDlg::OnTrace()
{
    // The call to Trace() makes the object if needed, which is why both branches may use m_trace
    // directly.
    if (Trace().IsOpen())
        m_trace->Close();
    else
        m_trace->Open();
}

plot::Plot& CQuillmoteDlg::Plot()
{
    if (!m_plot)
        m_plot = std::make_unique<plot::Plot>(*this, [this](bool shown) { CheckMenuItem(ID_VIEW_PLOT, shown); });
    return *m_plot;
}

void CQuillmoteDlg::OnPlot()
{
    if (Plot().IsOpen())
        m_plot->Close();
    else
        m_plot->Open();
}

monitor::BusMonitor& CQuillmoteDlg::Monitor()
{
    if (!m_monitor) {
        m_monitor =
            std::make_unique<monitor::BusMonitor>(*this, [this](bool shown) { CheckMenuItem(ID_VIEW_MONITOR, shown); });
        // Set once, when the monitor is made. It turns a message into the plot's names for all its
        // signals and calls Plot() only when used, so the monitor does not depend on the plot
        // existing first.
        m_monitor->Window()->onPlotSignals = [this](const dbc::Message& m) {
            std::vector<std::string> names;
            for (const dbc::Signal& s : m.signalList)
                names.push_back(plot::DatabaseSignals::Name(m.name, s.name));
            Plot().Show(names);
        };
    }
    return *m_monitor;
}

txlist::Transmit& CQuillmoteDlg::Transmit()
{
    // Holds a pointer to m_databases, which is declared earlier in the class and so outlives it.
    if (!m_transmit)
        m_transmit = std::make_unique<txlist::Transmit>(*this, Databases());
    return *m_transmit;
}

void CQuillmoteDlg::OnTransmitList()
{
    Transmit().OpenList();
}

void CQuillmoteDlg::OnPlayLog()
{
    Transmit().OpenPlayer();
}

void CQuillmoteDlg::OnBusMonitor()
{
    if (Monitor().IsOpen())
        m_monitor->Close();
    else
        m_monitor->Open();
}

offline::OfflineLog& CQuillmoteDlg::Offline()
{
    if (!m_offline)
        m_offline = std::make_unique<offline::OfflineLog>(
            Views(), [this](bool shown) { EnableMenuItem(ID_FILE_BACK_TO_LIVE, shown); });
    return *m_offline;
}

void CQuillmoteDlg::OnOpenLog()
{
    // The views are made first, so that they hear the log from its first frame.
    Monitor();
    Trace();
    Plot();
    Offline().AskAndOpen(GetSafeHwnd());
}

void CQuillmoteDlg::OnBackToLive()
{
    Offline().BackToLive();
}

int CQuillmoteDlg::BitRate() const
{
    // The open channel runs at the rate it was opened with: a rate chosen since
    // waits for the next opening, and the load is of the frames on the bus now.
    const int32_t code = m_channelWanted ? m_openedWith.speed : m_canSpeed;
    static constexpr int kRates[] = {10000, 20000, 50000, 100000, 125000, 250000, 500000, 800000, 1000000};
    if (code >= 0 && code <= 8)
        return kRates[code];
    return code == 83 ? 83333 : 0;
}

void CQuillmoteDlg::OnOK() {}

// Both take effect at the next opening ("Open CAN Port" reopens an open channel).
// Settings are stored as they change, not only at exit: a crash keeps them.
void CQuillmoteDlg::OnAdapterTimeStamps()
{
    m_adapterTimeStamps = !m_adapterTimeStamps;
    CheckMenuItem(ID_ADAPTER_TIMESTAMPS, m_adapterTimeStamps != 0);
    WriteProfileInt("CANPort", "AdapterTimeStamps", m_adapterTimeStamps);
    OfferReopening("Adapter Time Stamps");
}

void CQuillmoteDlg::OnListenOnly()
{
    m_listenOnly = !m_listenOnly;
    CheckMenuItem(ID_LISTEN_ONLY, m_listenOnly != 0);
    WriteProfileInt("CANPort", "ListenOnly", m_listenOnly);
    OfferReopening("Listen Only");
}

// Asks only when the open channel differs from the present settings. Switching an option on and
// then off again matches m_openedWith once more, so the second change asks nothing.
void CQuillmoteDlg::OfferReopening(const char* option)
{
    // Changed on an open channel, the option would otherwise seem to have
    // taken effect while the adapter goes on as it was opened.
    if (!m_channelWanted || !m_serial.IsOpen() || CurrentChannelSettings() == m_openedWith)
        return;
    const int answer = AfxMessageBox(Format("%s takes effect when the CAN channel is opened again.\n\n"
                                            "Reopen the CAN channel now?",
                                            option),
                                     MB_YESNO | MB_ICONQUESTION);
    // With any other answer the channel runs on as opened; the new setting is already stored and
    // waits for the next opening.
    if (answer == IDYES)
        OpenCanPort();
}

void CQuillmoteDlg::OnHelp()
{
    // There is no help text; F1 shows the About box.
    CAboutDlg dlgAbout;
    dlgAbout.DoModal();
}

// The list follows the window's new width and keeps its height and position. A size message can
// come before the list has a window, hence the test.
void CQuillmoteDlg::OnSize(UINT type, int cx, int cy)
{
    CDialog::OnSize(type, cx, cy);
    CWnd* list = GetDlgItem(IDC_LIST);
    if (list && list->HasWindow()) {
        CRect rc;
        list->GetWindowRect(&rc);
        list->SetWindowPos(nullptr, 0, 0, cx, rc.Height(), SWP_NOMOVE | SWP_NOZORDER);
    }
}

void CQuillmoteDlg::OnDestroy()
{
    const platform::ProfileBatch batch; // all that is saved here, in one writing of the settings file
    m_sendFrameDlg.reset(); // a child of this window's widget, which goes next
    // The list and the player stop before the channel closes: nothing more goes out.
    if (m_transmit) {
        m_transmit->SaveSettings();
        m_transmit.reset();
    }
    // Everything received so far reaches the file before the window goes.
    OnStopRecording();
    if (m_serial.IsOpen()) {
        WriteProfileInt("ComPort", "PortNum", m_portNum);
        m_serial.SaveSettings();
        if (m_canOpen)
            CloseCanPort();
    }
    if (m_monitor) {
        m_monitor->SaveSettings();
        m_monitor.reset();
    }
    if (m_trace) {
        m_trace->SaveSettings();
        m_trace.reset();
    }
    if (m_plot) {
        m_plot->SaveSettings();
        m_plot.reset();
    }
    CDialog::OnDestroy();

    CRect rc;
    GetWindowRect(&rc);
    WriteProfileInt("WindowPos", "X", rc.left);
    WriteProfileInt("WindowPos", "Y", rc.top);
    WriteProfileInt("WindowPos", "cx", rc.Width());
    WriteProfileInt("CANPort", "Speed", m_canSpeed);
    WriteProfileInt("CANPort", "AdapterTimeStamps", m_adapterTimeStamps);
    WriteProfileInt("CANPort", "ListenOnly", m_listenOnly);

    m_redBrush.reset();
    m_greenBrush.reset();
}
