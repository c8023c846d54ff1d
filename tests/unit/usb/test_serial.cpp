// Serial data: bytes from the host reach the handler and a refused byte is offered again, never
// lost; output reaches the host in packets, closed by a zero-length packet on a full one.

#include "usb_fixture.h"

#include "rtos/usb/usb_cdc_acm.h"

namespace {

// Moves serial data both ways through the stack and checks that bytes are neither lost nor
// repeated. On the way in, bulk_out() or usbd_dc_out() offers a packet and rx() collects it in
// received, one string per port, until room runs out. On the way out, a test opens the port,
// writes, polls the stack and collects the armed packets. SetUp() must clear these globals because
// they outlive a single test.
std::string received[2];
size_t room = SIZE_MAX;

// Returning false refuses the byte. The stack must then count it as not taken, so that the host
// sends it again.
bool rx(int port, uint8_t byte) {
    if (room == 0) {
        return false;
    }
    room--;
    received[port] += char(byte);
    return true;
}

class UsbSerial : public UsbDevice {
  protected:
    void SetUp() override {
        UsbDevice::SetUp();
        received[0].clear();
        received[1].clear();
        room = SIZE_MAX;
        usbd_cdc_acm_set_rx_handler(0, rx);
        usbd_cdc_acm_set_rx_handler(1, rx);
        build();
    }
    void open_port(int port, bool dtr = true) {
        // Each port owns two interfaces, so port 1 is addressed at interface 2. Value 3 raises DTR
        // and RTS together.
        ASSERT_FALSE(control(0x21, 0x22, dtr ? 3 : 0, uint16_t(2 * port), 0).stalled);
    }
};

TEST_F(UsbSerial, BytesReachTheirPortsHandler) {
    bytes data(150);
    for (size_t i = 0; i < data.size(); i++) {
        data[i] = uint8_t(i);
    }
    // 150 bytes go out as packets of 64, 64 and 22.
    EXPECT_EQ(bulk_out(0x02, data), data.size());
    EXPECT_EQ(received[0], std::string(data.begin(), data.end()));
    EXPECT_EQ(bulk_out(0x04, {'x', 3}), 2u); // Ctrl-C is data to the stack
    EXPECT_EQ(received[1], std::string("x\x03"));
}

TEST_F(UsbSerial, RefusedBytesAreNakedAndOfferedAgain) {
    room = 10;
    // The 19 letters and the terminating zero make the 20 bytes.
    const uint8_t packet[20] = "abcdefghijklmnopqrs";
    EXPECT_EQ(usbd_dc_out(0x02, packet, 20), 10u);
    room = SIZE_MAX;
    // Offers the packet again from the first refused byte; a repeated or skipped byte would change
    // the string compared below.
    EXPECT_EQ(usbd_dc_out(0x02, packet + 10, 10), 10u);
    EXPECT_EQ(received[0], std::string(reinterpret_cast<const char *>(packet), 20));
}

TEST_F(UsbSerial, OutputWaitsForTheHostToOpenThePort) {
    const uint8_t text[] = "lost";
    // This text is refused, not queued: otherwise the read at the end would return it twice.
    EXPECT_EQ(usbd_cdc_acm_write(0, text, 4), 0u);
    open_port(0);
    EXPECT_TRUE(usbd_cdc_acm_connected(0));
    EXPECT_EQ(usbd_cdc_acm_write(0, text, 4), 4u);
    usbd_dc_poll();
    EXPECT_EQ(bulk_in(0x82, 64), (bytes{'l', 'o', 's', 't'}));
}

TEST_F(UsbSerial, OutputInPacketsWithAClosingZeroLengthPacket) {
    open_port(1);
    bytes data(128 + 64);
    for (size_t i = 0; i < data.size(); i++) {
        data[i] = uint8_t(i * 3);
    }
    ASSERT_EQ(usbd_cdc_acm_write(1, data.data(), data.size()), data.size());
    usbd_dc_poll();
    bytes got;
    std::vector<size_t> sizes;
    // Collects packets by hand because bulk_in() joins them and would hide their sizes. The packet
    // is removed before usbd_dc_in_done(), which may arm the next one.
    while (dc.armed.count(0x84) != 0) {
        bytes p = dc.armed[0x84];
        dc.armed.erase(0x84);
        sizes.push_back(p.size());
        got.insert(got.end(), p.begin(), p.end());
        usbd_dc_in_done(0x84);
    }
    EXPECT_EQ(got, data);
    EXPECT_EQ(sizes, (std::vector<size_t>{64, 64, 64, 0}));
}

TEST_F(UsbSerial, ClosingThePortDropsQueuedOutput) {
    open_port(0);
    const uint8_t text[] = "queued";
    // Armed: the first packet stays with the controller; the rest is queued behind it.
    ASSERT_EQ(usbd_cdc_acm_write(0, text, 6), 6u);
    usbd_dc_poll();
    ASSERT_EQ(usbd_cdc_acm_write(0, text, 6), 6u);
    open_port(0, false);
    EXPECT_FALSE(usbd_cdc_acm_connected(0));
    // Takes whatever the controller still holds from the first write, so that the next poll could
    // arm leftover output if there were any.
    bulk_in(0x82, 64);
    usbd_dc_poll();
    EXPECT_EQ(dc.armed.count(0x82), 0u);
}

} // namespace
