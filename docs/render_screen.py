#!/usr/bin/python3
"""Renders what a program wrote to its terminal (the raw bytes, as tmux's pipe-pane logs
them) to a PNG picture of the 80 x 25 screen, in the 16 colours of the PC text palette. It
plays the byte stream on a small terminal of its own: colours, erase with the current
background, cursor home, line feed and carriage return, backspace, scrolling, UTF-8 text."""
import re
import sys

from PIL import Image, ImageDraw, ImageFont

COLUMNS, ROWS = 80, 25
NORMAL = [(0, 0, 0), (170, 0, 0), (0, 170, 0), (170, 85, 0), (0, 0, 170), (170, 0, 170), (0, 170, 170), (170, 170, 170)]
BRIGHT = [(85, 85, 85), (255, 85, 85), (85, 255, 85), (255, 255, 85), (85, 85, 255), (255, 85, 255), (85, 255, 255),
          (255, 255, 255)]
DEFAULT_FG, DEFAULT_BG = NORMAL[7], NORMAL[0]
TOKEN = re.compile(r"\x1b\[([0-9;?]*)([@-~])|\x1b[^\[]|([\r\n\b])|([^\x1b\r\n\b])", re.S)


class Screen:
    def __init__(self):
        self.fg, self.bg = DEFAULT_FG, DEFAULT_BG
        self.row = self.column = 0
        self.cells = [[(" ", self.fg, self.bg) for _ in range(COLUMNS)] for _ in range(ROWS)]

    def line_feed(self):
        if self.row == ROWS - 1:
            self.cells.pop(0)
            self.cells.append([(" ", self.fg, self.bg) for _ in range(COLUMNS)])
        else:
            self.row += 1

    def play(self, text):
        for match in TOKEN.finditer(text):
            parameters, final, control, character = match.group(1), match.group(2), match.group(3), match.group(4)
            if final == "m":
                for code in [int(c) for c in parameters.split(";") if c.isdigit()] or [0]:
                    if code == 0:
                        self.fg, self.bg = DEFAULT_FG, DEFAULT_BG
                    elif 30 <= code <= 37:
                        self.fg = NORMAL[code - 30]
                    elif 90 <= code <= 97:
                        self.fg = BRIGHT[code - 90]
                    elif 40 <= code <= 47:
                        self.bg = NORMAL[code - 40]
            elif final == "J" and parameters == "2":
                self.cells = [[(" ", self.fg, self.bg) for _ in range(COLUMNS)] for _ in range(ROWS)]
            elif final == "H":
                self.row = self.column = 0
            elif control == "\r":
                self.column = 0
            elif control == "\n":
                self.line_feed()
            elif control == "\b":
                self.column = max(0, self.column - 1)
            elif character is not None and character >= " ":
                if self.column == COLUMNS:
                    self.column = 0
                    self.line_feed()
                self.cells[self.row][self.column] = (character, self.fg, self.bg)
                self.column += 1


def main():
    log_path, png_path = sys.argv[1], sys.argv[2]
    screen = Screen()
    with open(log_path, "rb") as log:
        screen.play(log.read().decode("utf-8", errors="replace"))
    font = ImageFont.truetype("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", 16)
    width, height = 10, 20
    image = Image.new("RGB", (COLUMNS * width, ROWS * height))
    draw = ImageDraw.Draw(image)
    for y, row in enumerate(screen.cells):
        for x, (ch, fg, bg) in enumerate(row):
            draw.rectangle([x * width, y * height, (x + 1) * width - 1, (y + 1) * height - 1], fill=bg)
            if ch != " ":
                draw.text((x * width, y * height + 1), ch, font=font, fill=fg)
    image.save(png_path)


if __name__ == "__main__":
    main()
