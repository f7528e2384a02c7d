/* The handset's device paths, each named once for every library, program and
   test. They are opened through the path helper, which puts $HANDSET_ROOT in
   front. */
#pragma once

#define HS_DEV_WM8350 "/dev/WM8350"         /* power and audio chip */
#define HS_DEV_FB "/dev/fb0"                /* frame buffer */
#define HS_DEV_DSP "/dev/misc/dsp"          /* DSP driver timers */
#define HS_DEV_KEYPAD "/dev/input/event0"   /* key-pad input records */
#define HS_DEV_BOOT_FLASH "/dev/mtdblock/0" /* boot loader flash */
#define HS_DEV_MFG_FLASH "/dev/mtdblock/1"  /* manufacturing data flash */
#define HS_DEV_ROOT "/dev/root"             /* link to the root file system's block device */
#define HS_DEV_CONSOLE "/dev/console"
#define HS_PROC_COOKIE "/proc/vlox_cookie" /* boot cookie */
#define HS_PROC_TOD "/proc/vlox_tod"       /* clock device */
#define HS_PROC_MTD "/proc/vlox_mtd"       /* flash lock device */
