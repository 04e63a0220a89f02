// The link and table popovers (popovers/editor_popover_flow.h) as the window's code names them;
// the window's answers to them are in popovers.cpp.
#pragma once

#include "popovers/editor_popover_flow.h"

namespace kova::workspace {

using editor_popovers::default_popover_steps;
using editor_popovers::EditorPopover;
using editor_popovers::EditorPopoverEvent;
using editor_popovers::EditorPopoverState;
using editor_popovers::kToolbarAnchorSlots;
using editor_popovers::PopoverKind;
using editor_popovers::PopoverSteps;
// A shared cell the toolbar records a button's bounds in, read by the popover as it lays out.
using AnchorCell = editor_popovers::BoundsCell;

}  // namespace kova::workspace
