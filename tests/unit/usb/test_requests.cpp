// Endpoint 0: the descriptors the host reads, the standard requests with their error cases, and
// the class requests of the serial and mass-storage functions.

#include "usb_fixture.h"

#include "rtos/usb/usb_cdc_acm.h"

namespace {

// Plays the host on endpoint 0 and checks what the stack answers, which requests it stalls and
// what state it keeps afterwards. Tests that start with build() get an attached device already in
// configuration 1; the registration test makes those calls itself, because it checks what each one
// returns in each state. control() runs a whole transfer, from setup packet to status stage, and
// hands back the data or a stall. The fake controller's state in dc shows effects that no reply
// carries, such as the address, halts and attachment.
TEST_F(UsbDevice, DeviceDescriptorCarriesTheBoardsIdentity) {
    build();
    control_reply r = control(0x80, 6, 0x0100, 0, 18);
    // Two-byte fields are sent low byte first: 0x09, 0x12 is the vendor 0x1209 and 0x0C, 0x00 the
    // product 0x000C that build() sets. 0xEF, 0x02, 0x01 is its code triple. Near the end, 1, 2, 0
    // are the string indexes of manufacturer, product and serial number, where 0 means there is no
    // such string.
    const bytes expected = {18,   1,    0x00, 0x02, 0xEF, 0x02, 0x01, 64, 0x09,
                            0x12, 0x0C, 0x00, 0x00, 0x01, 1,    2,    0,  1};
    EXPECT_EQ(r.data, expected);
    // The first request of an enumerating host reads only 8 bytes.
    EXPECT_EQ(control(0x80, 6, 0x0100, 0, 8).data, bytes(expected.begin(), expected.begin() + 8));
}

TEST_F(UsbDevice, ConfigurationDescribesTwoSerialFunctionsAndTheDrive) {
    build();
    bytes head = control(0x80, 6, 0x0200, 0, 9).data;
    ASSERT_EQ(head.size(), 9u);
    // The total length covers the header and everything behind it, so the full read below must
    // return exactly this many bytes.
    size_t total = head[2] | head[3] << 8;
    EXPECT_EQ(head[4], 5);    // interfaces
    EXPECT_EQ(head[7], 0x80); // bus powered
    // The field counts in units of 2 mA, so the 100 passed to usbd_add_configuration means 200 mA.
    EXPECT_EQ(head[8], 100);  // 200 mA
    // Asking for 0xFFFF bytes leaves the device to end the reply at its own total length.
    bytes all = control(0x80, 6, 0x0200, 0, 0xFFFF).data;
    ASSERT_EQ(all.size(), total);
    std::vector<std::string> seen;
    // Each descriptor begins with its own length, which is the step to the next one. The assertion
    // below stops a zero length from looping forever.
    for (size_t i = 0; i < all.size(); i += all[i]) {
        ASSERT_GT(all[i], 0);
        char text[40];
        if (all[i + 1] == 0x0B) {
            snprintf(text, sizeof text, "iad %d+%d %02x", all[i + 2], all[i + 3], all[i + 4]);
        } else if (all[i + 1] == 4) {
            snprintf(text, sizeof text, "if %d %02x/%02x/%02x ep%d", all[i + 2], all[i + 5],
                     all[i + 6], all[i + 7], all[i + 4]);
        } else if (all[i + 1] == 5) {
            // Takes just the low byte of the packet size, which is enough for the sizes 16 and 64
            // expected here.
            snprintf(text, sizeof text, "ep %02x type %d mps %d", all[i + 2], all[i + 3],
                     all[i + 4]);
        } else {
            // Skips the configuration header and the class-specific descriptors; the loop still
            // steps over them by their length.
            continue;
        }
        seen.push_back(text);
    }
    // Order matters: interfaces and endpoints are numbered in the order build() registers the
    // classes. A serial function takes two interfaces and two endpoint numbers, so the second
    // starts at interface 2 and endpoint 3, and the drive gets interface 4 and endpoint 5.
    const std::vector<std::string> expected = {
        "iad 0+2 02",          "if 0 02/02/00 ep1",   "ep 81 type 3 mps 16", "if 1 0a/00/00 ep2",
        "ep 02 type 2 mps 64", "ep 82 type 2 mps 64", "iad 2+2 02",          "if 2 02/02/00 ep1",
        "ep 83 type 3 mps 16", "if 3 0a/00/00 ep2",   "ep 04 type 2 mps 64", "ep 84 type 2 mps 64",
        "if 4 08/06/50 ep2",   "ep 05 type 2 mps 64", "ep 85 type 2 mps 64"};
    EXPECT_EQ(seen, expected);
}

TEST_F(UsbDevice, WithoutTheDataPortOnlyTheConsoleAndTheDrive) {
    build(false);
    bytes head = control(0x80, 6, 0x0200, 0, 9).data;
    EXPECT_EQ(head[4], 3);
    // The header is 9 bytes. One serial function is 66: an 8-byte association, two 9-byte
    // interfaces, three 7-byte endpoints and 19 bytes of class-specific descriptors. The drive is
    // 23: one interface and two endpoints. That makes 98 in total.
    EXPECT_EQ(head[2] | head[3] << 8, 9 + 66 + 23);
}

TEST_F(UsbDevice, StringDescriptors) {
    build();
    // Index 0 holds the language table rather than text: length 4, type 3, then 0x0409 low byte
    // first.
    EXPECT_EQ(control(0x80, 6, 0x0300, 0, 255).data, (bytes{4, 3, 0x09, 0x04}));
    const std::pair<int, const char *> strings[] = {{1, "Quillon Industries LLC"},
                                                    {2, "Sprig RP2040"},
                                                    {4, "FS Configuration"},
                                                    {5, "Kelpie Console"},
                                                    {6, "Kelpie Data"}};
    for (auto [index, text] : strings) {
        bytes d = control(0x80, 6, uint16_t(0x0300 | index), 0x0409, 255).data;
        ASSERT_GE(d.size(), 2u);
        // The first byte states the full length, so a truncated reply shows up as a mismatch.
        EXPECT_EQ(d[0], d.size());
        EXPECT_EQ(utf16(d), text) << index;
    }
    // The interface association and the interface name the console.
    bytes all = control(0x80, 6, 0x0200, 0, 0xFFFF).data;
    // The association starts after the 9-byte header and keeps its string index at offset 7. The
    // interface follows 8 bytes later with its index at offset 8.
    EXPECT_EQ(all[9 + 7], 5);
    EXPECT_EQ(all[9 + 8 + 8], 5);
}

TEST_F(UsbDevice, ReplyEndingOnAFullPacketGetsAZeroLengthPacket) {
    // A 31-character label makes a 64-byte string descriptor.
    build(false, "0123456789012345678901234567890");
    // 64 bytes fill one packet while the host asked for 255, so just an empty packet can tell it
    // that the reply is over. control() reports a failure if that packet is missing.
    bytes d = control(0x80, 6, 0x0305, 0x0409, 255).data;
    EXPECT_EQ(d.size(), 64u); // control() stops at the zero-length packet
    // Asked for exactly 64, no zero-length packet follows.
    EXPECT_EQ(control(0x80, 6, 0x0305, 0x0409, 64).data.size(), 64u);
}

// One control transfer and its expected outcome. The fields follow the setup packet: type holds
// direction and recipient, and index names the interface or endpoint when the recipient is one.
struct request_case {
    const char *what;
    uint8_t type, request;
    uint16_t value, index, length;
    bytes out;
    bool stall;
    bytes reply; // checked when not stalled
};

// In the type column 0x80, 0x81 and 0x82 read from the device, an interface and an endpoint; 0x21
// and 0xA1 are class requests to an interface. The default line coding starts with 0x0001C200, low
// byte first, which is 115200 baud, and ends with 8 data bits.
const request_case standard_cases[] = {
    {"qualifier of a full-speed device", 0x80, 6, 0x0600, 0, 10, {}, true, {}},
    {"other-speed configuration", 0x80, 6, 0x0700, 0, 9, {}, true, {}},
    {"debug descriptor", 0x80, 6, 0x0A00, 0, 4, {}, true, {}},
    {"string past the table", 0x80, 6, 0x0363, 0x0409, 255, {}, true, {}},
    {"second configuration", 0x80, 6, 0x0201, 0, 9, {}, true, {}},
    {"descriptor with the OUT direction", 0x00, 6, 0x0100, 0, 0, {}, true, {}},
    {"descriptor of an interface", 0x81, 6, 0x2200, 0, 64, {}, true, {}},
    {"device status", 0x80, 0, 0, 0, 2, {}, false, {0, 0}},
    {"status with a wrong length", 0x80, 0, 0, 0, 1, {}, true, {}},
    {"interface status", 0x81, 0, 0, 1, 2, {}, false, {0, 0}},
    {"status of a missing interface", 0x81, 0, 0, 9, 2, {}, true, {}},
    {"endpoint status", 0x82, 0, 0, 0x82, 2, {}, false, {0, 0}},
    {"status of a missing endpoint", 0x82, 0, 0, 0x8F, 2, {}, true, {}},
    {"remote wake-up is not offered", 0x00, 3, 1, 0, 0, {}, true, {}},
    {"test mode is not offered", 0x00, 3, 2, 0x0100, 0, {}, true, {}},
    {"halt of a missing endpoint", 0x02, 3, 0, 0x07, 0, {}, true, {}},
    {"configuration", 0x80, 8, 0, 0, 1, {}, false, {1}},
    {"configuration 2 does not exist", 0x00, 9, 2, 0, 0, {}, true, {}},
    {"interface alternate", 0x81, 10, 0, 4, 1, {}, false, {0}},
    {"alternate of a missing interface", 0x81, 10, 0, 5, 1, {}, true, {}},
    {"alternate setting 0", 0x01, 11, 0, 2, 0, {}, false, {}},
    {"alternate setting 1 does not exist", 0x01, 11, 1, 2, 0, {}, true, {}},
    {"set descriptor", 0x00, 7, 0x0100, 0, 18, bytes(18, 0), true, {}},
    {"synch frame", 0x82, 12, 0, 0x82, 2, {}, true, {}},
    {"unknown standard request", 0x80, 0x55, 0, 0, 2, {}, true, {}},
    {"vendor request", 0xC0, 1, 0, 0, 4, {}, true, {}},
    {"class request to the device", 0xA0, 0xFE, 0, 0, 1, {}, true, {}},
    {"OUT data larger than any request", 0x21, 0x20, 0, 0, 1000, bytes(1000, 0), true, {}},
    {"line coding", 0xA1, 0x21, 0, 0, 7, {}, false, {0x00, 0xC2, 0x01, 0x00, 0, 0, 8}},
    {"line coding is short", 0x21, 0x20, 0, 0, 6, bytes(6, 0), true, {}},
    {"line state to the data interface", 0x21, 0x22, 3, 1, 0, {}, true, {}},
    {"break", 0x21, 0x23, 0xFFFF, 2, 0, {}, false, {}},
    {"unknown serial request", 0x21, 0x40, 0, 0, 0, {}, true, {}},
    {"maximum logical unit", 0xA1, 0xFE, 0, 4, 1, {}, false, {0}},
    {"maximum logical unit with a value", 0xA1, 0xFE, 1, 4, 1, {}, true, {}},
    {"bulk-only reset", 0x21, 0xFF, 0, 4, 0, {}, false, {}},
    {"bulk-only reset with data", 0x21, 0xFF, 0, 4, 2, bytes(2, 0), true, {}},
};

// The rows run in order on one device, so a row that is accepted must leave the device fit for the
// rows after it. The check after each row reads configuration 1, which also proves that the row
// did not unconfigure the device.
TEST_F(UsbDevice, RequestTable) {
    build();
    for (const request_case &c : standard_cases) {
        control_reply r = control(c.type, c.request, c.value, c.index, c.length, c.out);
        EXPECT_EQ(r.stalled, c.stall) << c.what;
        // A reply is compared just when the transfer went through, so an unexpected stall is
        // reported once and not twice.
        if (!c.stall && !r.stalled) {
            EXPECT_EQ(r.data, c.reply) << c.what;
        }
        // Endpoint 0 works again at the next setup packet, whatever happened.
        EXPECT_EQ(control(0x80, 8, 0, 0, 1).data, bytes{1}) << "after " << c.what;
    }
}

TEST_F(UsbDevice, SetAddressTakesEffectAfterTheStatusStage) {
    build();
    // Sends the setup packet by hand, because control() would also finish the status stage and
    // hide the moment between the two.
    uint8_t setup[8] = {0x00, 5, 23, 0, 0, 0, 0, 0};
    usbd_dc_setup(setup);
    // -1 is the fake controller's starting value, so no address has been set yet. The device must
    // still answer the status stage at its old address.
    EXPECT_EQ(dc.address, -1);
    ASSERT_EQ(dc.armed.count(0x80), 1u);
    // Removing the armed packet and reporting it done plays the host collecting the empty status
    // packet.
    dc.armed.erase(0x80);
    usbd_dc_in_done(0x80);
    EXPECT_EQ(dc.address, 23);
    // USB addresses are 7 bits wide, so 200 is beyond the highest one, 127.
    EXPECT_TRUE(control(0x00, 5, 200, 0, 0).stalled);
}

TEST_F(UsbDevice, HaltIsSetReportedAndCleared) {
    build();
    EXPECT_FALSE(control(0x02, 3, 0, 0x82, 0).stalled);
    EXPECT_TRUE(halted(0x82));
    // The halt is bit 0 of a two-byte status sent low byte first, hence 1, 0.
    EXPECT_EQ(control(0x82, 0, 0, 0x82, 2).data, (bytes{1, 0}));
    EXPECT_FALSE(control(0x02, 1, 0, 0x82, 0).stalled);
    EXPECT_FALSE(halted(0x82));
    EXPECT_EQ(control(0x82, 0, 0, 0x82, 2).data, (bytes{0, 0}));
}

TEST_F(UsbDevice, UnconfiguredDeviceRefusesFunctionRequests) {
    build();
    // Configuration 0 takes the device back to the unconfigured state. Requests to functions,
    // endpoints and interfaces then stall, while device requests such as reading the device
    // descriptor keep working.
    ASSERT_FALSE(control(0x00, 9, 0, 0, 0).stalled);
    EXPECT_EQ(control(0x80, 8, 0, 0, 1).data, bytes{0});
    EXPECT_TRUE(control(0xA1, 0x21, 0, 0, 7).stalled);
    EXPECT_TRUE(control(0x82, 0, 0, 0x82, 2).stalled);
    EXPECT_TRUE(control(0x81, 10, 0, 0, 1).stalled);
    EXPECT_EQ(control(0x80, 6, 0x0100, 0, 18).data.size(), 18u);
}

TEST_F(UsbDevice, LineCodingAndStateFromTheHost) {
    build();
    const bytes coding = {0x80, 0x25, 0x00, 0x00, 0, 0, 8}; // 9600 8N1
    // Index 2 is the first interface of the data port, which is port 1 in the usbd_cdc_acm calls;
    // the console is port 0 at interface 0.
    EXPECT_FALSE(control(0x21, 0x20, 0, 2, 7, coding).stalled);
    EXPECT_EQ(control(0xA1, 0x21, 0, 2, 7).data, coding);
    EXPECT_NE(control(0xA1, 0x21, 0, 0, 7).data, coding); // the console keeps its own
    EXPECT_FALSE(usbd_cdc_acm_connected(1));
    // Bit 0 of the value is DTR, the host's sign that a program has opened the port.
    EXPECT_FALSE(control(0x21, 0x22, 1, 2, 0).stalled);
    EXPECT_TRUE(usbd_cdc_acm_connected(1));
    EXPECT_FALSE(usbd_cdc_acm_connected(0));
    usbd_dc_reset(); // the host goes away
    EXPECT_FALSE(usbd_cdc_acm_connected(1));
}

TEST_F(UsbDevice, RegistrationErrors) {
    usbd_device_set_ids(0x1209, 0x000C, 0x0100);
    // A failed init must not count as done, so the enable that follows is refused too.
    EXPECT_EQ(usbd_init(), -EINVAL); // no configuration
    EXPECT_EQ(usbd_enable(), -EPERM);
    // The bytes 0xC3 0xA9 are one accented letter in UTF-8, so this text is not plain ASCII.
    EXPECT_EQ(usbd_add_descriptor_string(USBD_STRING_PRODUCT, "caf\xc3\xa9"), -EINVAL);
    ASSERT_EQ(usbd_add_configuration(0x80, 100, "FS Configuration"), 0);
    EXPECT_EQ(usbd_add_configuration(0x80, 100, "FS Configuration"), -EALREADY);
    EXPECT_EQ(usbd_register_class("cdc_acm_7", nullptr), -ENOENT);
    ASSERT_EQ(usbd_register_class("msc_0", nullptr), 0);
    EXPECT_EQ(usbd_register_class("msc_0", nullptr), -EALREADY);
    ASSERT_EQ(usbd_init(), 0);
    // The name is a valid one that build() uses, so the error comes from registering after
    // usbd_init() and not from the class.
    EXPECT_EQ(usbd_register_class("cdc_acm_0", "Kelpie Console"), -EBUSY);
    EXPECT_EQ(usbd_enable(), 0);
    EXPECT_TRUE(dc.attached);
    EXPECT_EQ(usbd_enable(), -EALREADY);
    EXPECT_EQ(usbd_disable(), 0);
    EXPECT_FALSE(dc.attached);
}

} // namespace
