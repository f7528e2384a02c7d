# The modules of lib5347: one entry per folder src/<module>/, which becomes the
# static library lib5347_<module>.
#   lib5347_module(<module>
#     [LINKS <targets...>]        what the module links (other modules, platform ports, libcrypto)
#     [TEST_LIBS <targets...>]    what every test in tests/<module>/ links besides the module
#     [TEST <file> ...]...)       one test's extras, as handset_add_tests takes them
# Tests in tests/ itself link the whole library (lib5347_core); their extras are
# at the end.

# Audio client: the transport, the audio record, the settings and status
# records, the GUI queue and the call state.
lib5347_module(audio
  LINKS lib5347_audioq lib5347_shrec lib5347_settings lib5347_status lib5347_gui lib5347_evmgr
        lib5347_callstate
  TEST_LIBS testing_fake_audio)
# Audio transport: the FIFO transport for the legacy path.
lib5347_module(audioq
  LINKS lib5347_fifo
  TEST_LIBS testing_fake_audio)
lib5347_module(base)
# Call logs: the call-state record that holds them and the signalling queue
# that hears of new entries.
lib5347_module(calllog
  LINKS lib5347_callstate lib5347_signalling)
# Call-state record: shared records, the UI settings group for the device
# capabilities, the GUI's escaping, and libwlan's classifiers.
lib5347_module(callstate
  LINKS lib5347_shrec lib5347_settings lib5347_gui platform_libwlan)
lib5347_module(cfgstore
  TEST_LIBS testing_fake_cfgmgr)
lib5347_module(codepage)
lib5347_module(evmgr
  LINKS lib5347_shrec lib5347_fifo platform_devices
  TEST_LIBS testing_fake_evmgr)
lib5347_module(fifo)
# FIPS status, key derivation and RSA glue.
lib5347_module(fips
  LINKS lib5347_cfgstore platform_vuze
  TEST_LIBS testing_fake_cfgmgr)
# GUI record, phrases, status messages and GUI messages.
lib5347_module(gui
  LINKS lib5347_shrec lib5347_fifo lib5347_util lib5347_hashidx lib5347_codepage)
lib5347_module(hashidx)
lib5347_module(init
  LINKS lib5347_util lib5347_evmgr lib5347_cfgstore
  TEST_LIBS testing_fake_evmgr testing_fake_init testing_fake_cfgmgr)
# Java VM bridge: GUI events through the event manager, the message card and
# phrases of the GUI, the services group.
lib5347_module(jvm
  LINKS lib5347_evmgr lib5347_gui lib5347_settings
  TEST_LIBS testing_fake_jvm testing_fake_cfgmgr)
lib5347_module(nu
  LINKS lib5347_shrec)
# Personal directory: shared records and the hash indexes it is built on, the
# task and clock services, the manufacturing block for UUIDs and the call
# state that gates writing to flash.
lib5347_module(perdir
  LINKS lib5347_shrec lib5347_hashidx lib5347_util lib5347_cfgstore lib5347_callstate
  # Opens lib5347.so itself.
  TEST exports_test LIBS ${CMAKE_DL_LIBS} PROGRAMS lib5347)
# WLAN and network profiles: the store, the key derivation and the WLAN library.
lib5347_module(profiles
  LINKS lib5347_cfgstore lib5347_fips platform_libwlan
  TEST_LIBS testing_fake_cfgmgr)
# Settings groups: the store, and the USB network file of the profiles.
lib5347_module(settings
  LINKS lib5347_cfgstore lib5347_profiles
  TEST_LIBS testing_fake_cfgmgr
  # The store served by the fake cfgmgr program, written by a second process.
  TEST second_process_test PROGRAMS fake_cfgmgr)
lib5347_module(shrec)
# Signalling client: the FIFO transport, the event manager and the call state.
lib5347_module(signalling
  LINKS lib5347_fifo lib5347_evmgr lib5347_callstate)
# Status record and configuration services.
lib5347_module(status
  LINKS lib5347_cfgstore lib5347_settings lib5347_evmgr platform_libwlan
  TEST_LIBS testing_fake_cfgmgr
  # Opens lib5347.so with and without libwlan.so.
  TEST wlan_binding_test LIBS ${CMAKE_DL_LIBS} PROGRAMS lib5347 platform_libwlan_shared)
lib5347_module(timer
  LINKS platform_devices)
lib5347_module(util
  LINKS lib5347_shrec platform_devices)

set(lib5347_core_tests
  # Opens lib5347.so on its own.
  TEST load_test LIBS ${CMAKE_DL_LIBS} PROGRAMS lib5347)
