// A terminal emulator (libvterm) that the tests feed with the bytes a program writes, to look
// at the resulting screen as a user would see it.
#pragma once

#include "term/Render.h"

#include <vterm.h>

#include <string>

namespace marlune::term {

// Bytes given to feed are parsed by libvterm, which updates its own grid; the cell, text and
// cursor queries read that grid on demand. Cursor visibility and shape arrive by callback during
// feed and are kept in public fields. The object owns the emulator and frees it at the end.
class VirtualTerminal {
  public:
    explicit VirtualTerminal(int rows = 25, int columns = 80)
        : terminal_(vterm_new(rows, columns)), columns_(columns) {
        // Without UTF-8 mode the bytes of a multi-byte character would not be joined into one.
        vterm_set_utf8(terminal_, 1);
        screen_ = vterm_obtain_screen(terminal_);
        // The callbacks are in place before the reset, so properties it announces are recorded
        // too.
        callbacks_.settermprop = &VirtualTerminal::onProperty;
        vterm_screen_set_callbacks(screen_, &callbacks_, this);
        vterm_screen_reset(screen_, 1);
    }
    ~VirtualTerminal() { vterm_free(terminal_); }
    // libvterm keeps pointers to this object and its callback table, and a copy would also free
    // the emulator twice.
    VirtualTerminal(const VirtualTerminal&) = delete;
    VirtualTerminal& operator=(const VirtualTerminal&) = delete;

    void feed(const std::string& bytes) {
        vterm_input_write(terminal_, bytes.data(), bytes.size());
    }

    VTermScreenCell cell(int row, int column) const {
        VTermScreenCell result{};
        vterm_screen_get_cell(screen_, VTermPos{row, column}, &result);
        return result;
    }
    char32_t character(int row, int column) const {
        const auto value = cell(row, column).chars[0];
        // An empty cell holds 0 and is returned as a space, which keeps the columns of rowText
        // aligned.
        return value == 0 ? U' ' : static_cast<char32_t>(value);
    }
    VTermPos cursor() const {
        VTermPos position{};
        vterm_state_get_cursorpos(vterm_obtain_state(terminal_), &position);
        return position;
    }
    // The characters of a row as UTF-8 (blank cells as spaces).
    std::string rowText(int row) const {
        std::string text;
        for (int column = 0; column < columns_; ++column)
            appendUtf8(character(row, column), text);
        return text;
    }
    bool cursorVisible = true;
    int cursorShape = 0;

  private:
    static int onProperty(VTermProp property, VTermValue* value, void* user) {
        auto* self = static_cast<VirtualTerminal*>(user);
        if (property == VTERM_PROP_CURSORVISIBLE)
            self->cursorVisible = value->boolean != 0;
        if (property == VTERM_PROP_CURSORSHAPE)
            self->cursorShape = value->number;
        // Nonzero tells libvterm that the property was accepted.
        return 1;
    }
    VTerm* terminal_;
    int columns_;
    VTermScreen* screen_;
    VTermScreenCallbacks callbacks_{};
};

} // namespace marlune::term
