// Generators and checksums end to end: the real main window (offscreen) runs
// a transmit list against the simulated adapter, and every record on the wire
// is read back and checked as a receiving ECU would.
#include "dbc/reader.h"
#include "frame/canframe.h"
#include "platform/profile.h"
#include "stream/databaseset.h"
#include "tests/testsupport.h"
#include "tests/txfixture.h"
#include "txlist/gendialog.h"
#include "txlist/transmit.h"
#include "txlist/transmitlist.h"
#include "txlist/txmodel.h"
#include "txlist/txrow.h"
#include "txlist/txwindow.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>

#include <map>
#include <set>

using namespace std::chrono_literals;
using testsupport::PumpUntil;

namespace {

constexpr int kPort = 84;

txlist::TxRow Row(const std::string& line)
{
    txlist::TxRow row;
    std::string error;
    EXPECT_TRUE(txlist::ParseRow(line, row, error)) << error;
    return row;
}

} // namespace

class TxGenTest : public TransmitWindowTest {
protected:
    TxGenTest() : TransmitWindowTest(kPort) {}
    // Every record on the wire, in order.
    std::vector<frame::CanFrame> WireFrames()
    {
        std::vector<frame::CanFrame> out;
        const std::string wire = adapter->Wire();
        for (std::size_t at = 0; at < wire.size();) {
            const std::size_t cr = wire.find('\r', at);
            frame::CanFrame f;
            EXPECT_NE(cr, std::string::npos);
            if (cr == std::string::npos)
                break;
            EXPECT_EQ(frame::ParseFrame(std::string_view(wire).substr(at, cr + 1 - at), f), frame::FrameError::None)
                << wire.substr(at, cr - at);
            out.push_back(f);
            at = cr + 1;
        }
        return out;
    }
};

// Five rows at 1 ms, 2,000 frames each: each row's counter advances by its
// step from one frame to the next (wrapping), each checksum holds over the
// bytes as sent (with its data identifier), the other generators stay within
// what was asked and the fixed bytes stay.
TEST_F(TxGenTest, TenThousandFramesOnTheWireAdvanceAndCheck)
{
    ASSERT_NO_FATAL_FAILURE(OpenChannel(4000000));

    constexpr uint64_t kEach = 2000;
    const std::vector<txlist::TxRow> rows = {
        // AUTOSAR profile 1's shape: CRC in byte 0 over a 16-bit data ID then bytes 1-7, counter in byte 1's low nibble.
        Row("101 8 00A0000000000000 1 2000 on counter:bits=8|4@1+,start=0,step=1,wrap=14 "
            "crc8:bytes=1-7,at=0,id=0x0123,idlen=2,idat=before"),
        // A Motorola 8-bit counter counting down by 3, CRC 0x2F in byte 7 with a 1-byte ID after the data.
        Row("102 8 1122334455667700 1 2000 on counter:bits=15|8@0+,start=250,step=-3,wrap=255 "
            "crc8h2f:bytes=0-6,at=7,id=0x0045,idlen=1,idat=after"),
        Row("103 8 0000000000000000 1 2000 on ramp:sig=Speed,bits=0|16@1+,factor=0.5,offset=-100,min=-100,max="
            "400,step=2.5 xor:bytes=0-6,at=7"),
        Row("104 4 00000000 1 2000 on list:bits=0|8@1+,values=1;2;4;8 square:bits=8|1@1+,low=0,high=1,sends=10 "
            "sum:bytes=0-2,at=3"),
        Row("105 3 000000 1 2000 on random:bits=4|12@1+,min=100,max=200 sine:bits=16|8@1+,min=0,max=200,sends=50"),
    };
    ASSERT_TRUE(dlg->Transmit().List().SetRows(rows));
    ASSERT_TRUE(dlg->Transmit().List().Start());
    ASSERT_TRUE(PumpUntil(
        [&] { return !dlg->Transmit().List().Running() && dlg->TransmitsOutstanding() == 0; }, 60s));
    EXPECT_EQ(messages, std::vector<std::string>{});

    std::map<uint32_t, std::vector<frame::CanFrame>> byId;
    for (const frame::CanFrame& f : WireFrames())
        byId[f.id].push_back(f);
    std::size_t total = 0;
    for (uint32_t id = 0x101; id <= 0x105; ++id) {
        ASSERT_EQ(byId[id].size(), kEach) << std::hex << id;
        total += byId[id].size();
    }
    EXPECT_EQ(total, 10000u);

    const uint8_t* d = nullptr;
    std::set<int> randoms;
    for (uint64_t n = 0; n < kEach; ++n) {
        SCOPED_TRACE(n);
        d = byId[0x101][n].data.data();
        EXPECT_EQ(d[1] & 0x0F, static_cast<int>(n % 15));
        EXPECT_EQ(d[1] >> 4, 0xA);
        const uint8_t p1[] = {0x23, 0x01, d[1], d[2], d[3], d[4], d[5], d[6], d[7]};
        EXPECT_EQ(d[0], txlist::Crc8SaeJ1850(p1, sizeof p1) ^ 0xFF);

        d = byId[0x102][n].data.data();
        EXPECT_EQ(d[1], static_cast<uint8_t>(250 - 3 * n)); // mod 256
        const uint8_t p2[] = {0x11, d[1], 0x33, 0x44, 0x55, 0x66, 0x77, 0x45};
        EXPECT_EQ(d[7], txlist::Crc8H2F(p2, sizeof p2) ^ 0xFF);

        d = byId[0x103][n].data.data();
        const double speed = (d[0] | d[1] << 8) * 0.5 - 100;
        EXPECT_DOUBLE_EQ(speed, -100 + 2.5 * static_cast<double>(n % 201));
        EXPECT_EQ(d[7], d[0] ^ d[1] ^ d[2] ^ d[3] ^ d[4] ^ d[5] ^ d[6]);

        d = byId[0x104][n].data.data();
        EXPECT_EQ(d[0], (1 << (n % 4)));
        EXPECT_EQ(d[1], n % 10 < 5 ? 0 : 1);
        EXPECT_EQ(d[3], static_cast<uint8_t>(d[0] + d[1] + d[2]));

        d = byId[0x105][n].data.data();
        const int random = (d[0] >> 4) | d[1] << 4;
        EXPECT_GE(random, 100);
        EXPECT_LE(random, 200);
        randoms.insert(random);
        EXPECT_EQ(d[0] & 0x0F, 0);
        if (n % 50 == 0) {
            EXPECT_EQ(d[2], 100);
        }
        if (n % 50 == 12 || n % 50 == 13) {
            EXPECT_GE(d[2], 198); // the top of the sine
        }
        if (::testing::Test::HasFailure())
            break; // one frame's faults say enough
    }
    EXPECT_GT(randoms.size(), 90u) << "the random values spread over their limits";
}

namespace {

constexpr const char* kAbsDbc = R"(VERSION ""
BU_: ABS
BO_ 512 ABS_Status: 8 ABS
 SG_ ABS_CRC : 0|8@1+ (1,0) [0|255] "" Vector__XXX
 SG_ ABS_CNT : 8|4@1+ (1,0) [0|15] "" Vector__XXX
 SG_ WheelSpeed : 16|16@1+ (0.1,0) [0|250] "km/h" Vector__XXX
)";

} // namespace

// The window's Generators... dialog: signals named like a counter and a
// checksum get those, a wrong setting is refused with its reason, and what
// was taken goes out on the wire and into the settings.
TEST_F(TxGenTest, TheGeneratorsDialogSetsUpARowThatGoesOutAdvancing)
{
    ASSERT_NO_FATAL_FAILURE(OpenChannel(921600));
    CQuillmoteDlg& w = *dlg;
    dbc::Database db;
    dbc::ReadError readError;
    ASSERT_TRUE(dbc::Read(kAbsDbc, "abs.dbc", db, readError)) << readError.Text();
    w.Databases()->Add(std::make_shared<dbc::Database>(db));
    w.OnCmdMsg(ID_TRANSMIT_LIST);
    txlist::TxWindow& win = w.Transmit().ListWindow();
    ASSERT_TRUE(dlg->Transmit().List().SetRows({Row("200 8 0000000000000000 10 12 on")}));
    win.Model().Reset();
    win.View().selectRow(0);

    std::string refused;
    std::vector<std::string> kinds;
    win.onGeneratorDialog = [&](txlist::GeneratorDialog& d) {
        ASSERT_NE(d.SignalChoice(), nullptr);
        for (const char* name : {"ABS_CNT", "ABS_CRC", "WheelSpeed"}) {
            d.SignalChoice()->setCurrentText(QString::fromLatin1(name));
            d.AddForSignal();
        }
        for (int r = 0; r < d.Table().rowCount(); ++r)
            kinds.push_back(
                static_cast<QComboBox*>(d.Table().cellWidget(r, 0))->currentData().toString().toStdString());
        // A ramp past the field's 16 bits would wrap: a wrong key is refused instead.
        d.Table().item(2, 1)->setText(d.Table().item(2, 1)->text() + QStringLiteral(",speed=3"));
        EXPECT_FALSE(d.Take());
        refused = d.Problem().text().toStdString();
        d.Table().item(2, 1)->setText(d.Table().item(2, 1)->text().remove(QStringLiteral(",speed=3")));
        QTimer::singleShot(0, &d, [&d] {
            if (d.Take())
                d.accept();
        });
    };
    QPushButton* generators = win.Button(QStringLiteral("Generators..."));
    ASSERT_NE(generators, nullptr);
    generators->click();
    EXPECT_EQ(kinds, (std::vector<std::string>{"counter", "crc8", "ramp"}));
    EXPECT_NE(refused.find("\"speed=3\" in \"ramp\": unknown key"), std::string::npos) << refused;
    const txlist::TxRow& row = dlg->Transmit().List().Rows()[0];
    EXPECT_EQ(txlist::FormatRow(row), "200 8 0000000000000000 10 12 on "
                                      "counter:sig=ABS_CNT,bits=8|4@1+,factor=1,offset=0,start=0,step=1,wrap=15 "
                                      "ramp:sig=WheelSpeed,bits=16|16@1+,factor=0.1,offset=0,min=0,max=250,step=0.1 "
                                      "crc8:bytes=0-7,at=0");
    EXPECT_EQ(platform::GetProfileString("TransmitList", "Row0", ""), txlist::FormatRow(row));

    adapter->ClearWire();
    ASSERT_TRUE(dlg->Transmit().List().Start());
    ASSERT_TRUE(PumpUntil(
        [&] { return !dlg->Transmit().List().Running() && dlg->TransmitsOutstanding() == 0; }, 20s));
    const std::vector<frame::CanFrame> frames = WireFrames();
    int n = 0;
    for (const frame::CanFrame& f : frames) {
        const uint8_t* d = f.data.data();
        EXPECT_EQ(d[1], n % 16) << n;
        EXPECT_EQ(d[2] | d[3] << 8, n) << n; // 0.1 km/h a step
        EXPECT_EQ(d[0], txlist::Crc8SaeJ1850(d + 1, 7) ^ 0xFF) << n;
        ++n;
    }
    EXPECT_EQ(n, 12);
}
