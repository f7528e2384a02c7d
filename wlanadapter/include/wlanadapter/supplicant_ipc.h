// The client side of the supplicant configuration datagrams: {u32 code,
// payload} sent from "/var/run/echo_client" to "/var/run/echo_server".
#pragma once

#include <cstdint>

// Configuration codes.
constexpr uint32_t WL_CFG_START = 0x223458;
constexpr uint32_t WL_CFG_STOP = 0x22345C;
constexpr uint32_t WL_CFG_SSID = 0x222014;
constexpr uint32_t WL_CFG_NETWORK_MODE = 0x222034;
constexpr uint32_t WL_CFG_AUTH_MODE = 0x222040;
constexpr uint32_t WL_CFG_WEP_KEY = 0x223404;
constexpr uint32_t WL_CFG_ENCRYPTION = 0x223410;
constexpr uint32_t WL_CFG_PASSPHRASE = 0x223460;
constexpr uint32_t WL_CFG_EAP_TYPE = 0x223464;
constexpr uint32_t WL_CFG_USER_NAME = 0x223468;
constexpr uint32_t WL_CFG_PASSWORD = 0x22346C;
constexpr uint32_t WL_CFG_CERT_HASH = 0x223470;
constexpr uint32_t WL_CFG_KEY_MANAGEMENT = 0x223488;
constexpr uint32_t WL_CFG_PQX_OPTION1 = 0x22348C;
constexpr uint32_t WL_CFG_PQX_OPTION2 = 0x223494;
constexpr uint32_t WL_CFG_CERT_PATH = 0x22349C;
constexpr uint32_t WL_CFG_PQX_OPTION3 = 0x2234AC;
constexpr uint32_t WL_CFG_CERT_SELECTOR = 0x2234C0;

constexpr const char* WL_CFG_SERVER_PATH = "/var/run/echo_server";
constexpr const char* WL_CFG_CLIENT_PATH = "/var/run/echo_client";
constexpr uint32_t WL_CFG_MAX_DATAGRAM = 4096;

class WL_IPC_Supplicant {
 public:
  // With a name: sets up the client socket and sends the start message with
  // the name and its NUL. With none: nothing.
  explicit WL_IPC_Supplicant(const char* interfaceName);
  // Removes the client socket's path.
  virtual ~WL_IPC_Supplicant();
  WL_IPC_Supplicant(const WL_IPC_Supplicant&) = delete;
  WL_IPC_Supplicant& operator=(const WL_IPC_Supplicant&) = delete;

  // Sends one message; 0, or -1 when the code is 0, no memory is left or the
  // datagram could not be sent.
  int Send(uint32_t code, const void* payload, uint32_t length);
  // The result of sending the start message.
  int StartResult() const { return m_nStartResult; }

 private:
  int32_t m_nStartResult = 0;
};

// 0, or -1 when no client socket could be created.
int config_ipc_init();
// 0, or the negative result of the send.
int ipc_send_tosuppl(const void* datagram, uint32_t length);
void config_ipc_unlink();
