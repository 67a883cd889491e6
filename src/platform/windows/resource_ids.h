/* Resource ids of the program's resources, for the resource script and the C++ code alike. */
#pragma once

/* The program's icon: the first icon group, which Explorer and the taskbar show. */
#define ORV_ICON_ID 1
