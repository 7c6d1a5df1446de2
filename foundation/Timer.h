#pragma once
// The program clock.

/// Seconds since the first call; never smaller than an earlier result.
double TimerSeconds();
