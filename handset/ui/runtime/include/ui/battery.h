// Battery readings: the filter over raw voltages, the level from 0 to 5 and
// the charging current.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Filter states.
enum { BAT_INIT = 0, BAT_NORMAL = 1, BAT_SLOW_CHARGE = 2, BAT_SHUTDOWN_WATCH = 3 };

// Filters one raw reading (millivolts, in/out): 0, or -1 when rejected (the
// previous filtered value is returned in its place).
int GUI_BatteryFilter(int* reading);
int GUI_BatteryFilterState(void);
void GUI_BatteryFilterReset(void);
// The level after one update from a filtered value, moving one step at a
// time until stable, clamped to 0 to 5.
int GUI_NextBatteryLevel(int level, int millivolts, int charger);
// Updates the stored level; on a change tells the event manager and asks
// for a refresh. Returns the new level.
int GUI_BatteryLevel(int millivolts);
// The stored level, or the last one computed here (6 while not known).
int GUI_CurrentBatteryLevel(void);
// "Low battery..shutting down!" or "Battery Low!" on the prompt line.
void GUI_LowBatteryPrompt(int shuttingDown);
// 1 selects 1 A, 0 selects 500 mA; nothing when unchanged.
void GUI_SetChargingMode(int mode);
int GUI_ChargingMode(void);

// One second of the battery check timer (the one-second work and charging
// mode): in the normal state a reading at the level's check interval (60 s
// at every level while charging), in the init state every second, in the
// slow-charge and shutdown-watch states every 60 s; a change of the filter
// state acts at once.
void GUI_BatteryTimer(void);
// 1 while the normal state waits for readings on the timer's interval.
int GUI_BatteryReadingsWanted(void);
// The seconds to the next reading the timer asks for.
int GUI_BatteryTimerCountdown(void);
void GUI_BatteryTimerReset(void);

// What the filter reads and does; tests put their own in. Null restores the
// device's.
typedef struct BatteryPort {
  int (*chargerConnected)(void);
  int (*chargingStatus)(void);
  int (*callMediaActive)(void);
  void (*shutdown)(void);
  void (*lowBatteryAlert)(void);
  // The battery timer's: the level, a reading asked of the power chip, the
  // time of day and its log. A null member keeps the device's.
  int (*level)(void);
  void (*requestReading)(void);
  long long (*now)(void);
  void (*log)(const char* text);
} BatteryPort;
void GUI_SetBatteryPort(const BatteryPort* port);

#ifdef __cplusplus
}
#endif
