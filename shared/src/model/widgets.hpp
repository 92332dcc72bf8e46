#pragma once

// The widget settings family: every overlay widget's and live tool's settings and states.
#include "model/widgets_alerts.hpp"
#include "model/widgets_boards.hpp"
#include "model/widgets_games.hpp"
#include "model/widgets_goals.hpp"
#include "model/widgets_points.hpp"
#include "model/widgets_style.hpp"
