// cooperative_groups.h is not part of the dovidad host runtime.
#pragma once
#error "cooperative_groups.h: cooperative groups are not supported by the dovidad host runtime (see docs/host-runtime.md)"
