"""The picture for GIMP's screenshot, and what the screenshot must show.

  gimp_screenshot_check.py sample OUT.vrn
  gimp_screenshot_check.py check SHOT.png
"""
import sys

from PIL import Image

import vorn  # noqa: F401  (registers VORN with Pillow)

RED, GREEN, SPARE = (230, 20, 30), (20, 200, 40), (255, 0, 255)
WIDTH, HEIGHT = 240, 160


def sample(path):
    palette = bytes(RED + GREEN + SPARE) + bytes(768 - 9)
    front = Image.new("P", (WIDTH, HEIGHT), 0)
    front.paste(2, (80, 50, 160, 110))  # the hole: the transparent index
    front.putpalette(palette)
    front.info["transparency"] = 2
    back = Image.new("P", (WIDTH, HEIGHT), 1)
    back.putpalette(palette)
    front.save(path, save_all=True, append_images=[back])


def boxes(shot, colour):
    """Bounding boxes of the connected regions of exactly colour (4-way),
    larger than 20 pixels."""
    width, height = shot.size
    data = shot.load()
    seen = set()
    found = []
    for y in range(0, height):
        for x in range(0, width):
            if (x, y) in seen or data[x, y][:3] != colour:
                continue
            stack, box, count = [(x, y)], [x, y, x, y], 0
            seen.add((x, y))
            while stack:
                px, py = stack.pop()
                count += 1
                box = [min(box[0], px), min(box[1], py), max(box[2], px), max(box[3], py)]
                for nx, ny in ((px + 1, py), (px - 1, py), (px, py + 1), (px, py - 1)):
                    if 0 <= nx < width and 0 <= ny < height and (nx, ny) not in seen and \
                            data[nx, ny][:3] == colour:
                        seen.add((nx, ny))
                        stack.append((nx, ny))
            if count > 20:
                found.append((box, count))
    return found


def check(path):
    shot = Image.open(path).convert("RGB")
    reds, greens = boxes(shot, RED), boxes(shot, GREEN)
    if not reds:
        print("no red on screen yet")
        return 1
    # The canvas: the largest red region, with green seen through its hole
    # at the hole's place (the middle third across, the middle sixth down).
    (x0, y0, x1, y1), _ = max(reds, key=lambda found: found[1])
    w, h = x1 - x0 + 1, y1 - y0 + 1
    through = [g for g, _ in greens if x0 < g[0] and g[2] < x1 and y0 < g[1] and g[3] < y1]
    if not through or abs(w * 2 - h * 3) > max(w, h) // 10:
        print("the canvas (red %d x %d at %d, %d) does not show the green through the hole"
              % (w, h, x0, y0))
        return 1
    hole = through[0]
    if abs((hole[0] - x0) * 3 - w) > w // 10 or abs((hole[2] + 1 - x0) * 3 - 2 * w) > w // 10:
        print("the green shows at the wrong place: %s in %s" % (hole, (x0, y0, x1, y1)))
        return 1
    # The Layers dialog: a preview of the back layer alone, all green, and
    # of the front layer, red, outside the canvas.
    outside = lambda b: b[0] > x1 or b[2] < x0 or b[1] > y1 or b[3] < y0
    green_previews = [g for g, _ in greens if outside(g)]
    red_previews = [r for r, _ in reds if outside(r)]
    if not green_previews or not red_previews:
        print("no layer previews beside the canvas (green %d, red %d)"
              % (len(green_previews), len(red_previews)))
        return 1
    print("GIMP shows the picture (%d x %d on screen, green through the hole) and each "
          "layer's preview in the Layers dialog" % (w, h))
    return 0


if __name__ == "__main__":
    if sys.argv[1] == "sample":
        sample(sys.argv[2])
        sys.exit(0)
    sys.exit(check(sys.argv[2]))
