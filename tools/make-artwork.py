#!/usr/bin/python3
"""Draws the Dorvi logo and the application icons.

The logo is a rounded dark-brown tile carrying a gold "D" monogram: a stem and a bowl kept
apart by a narrow cut. Every size is drawn from the same geometry (given on a 256-unit grid)
at four times its size and scaled down, so edges are anti-aliased at every size.

Writes, relative to the repository root:
  src/logo.png              256 x 256 RGBA, 144 dpi (the startup page and the offline screen)
  src/logo-dark.png         the same with a faint light edge around the tile, for dark mode,
                            where the dark tile would otherwise melt into the background
  icons/32x32.png           icons listed by the application configuration
  icons/64x64.png
  icons/128x128.png
  icons/128x128@2x.png      256 x 256
  icons/icon.icns           macOS icon (tile inset on the canvas, as macOS expects)
  icons/icon.ico            Windows icon, 16 to 256 pixels
  icons/window-icon.rgba    32 x 32 straight RGBA rows (4096 bytes), the built-in window icon

Run from anywhere: tools/make-artwork.py (needs Debian's python3-pil).
"""

from pathlib import Path

from PIL import Image, ImageChops, ImageDraw, ImageFilter

ROOT = Path(__file__).resolve().parent.parent
GRID = 256  # design units of the geometry below
SUPERSAMPLE = 4
DPI = 144  # stored as 5669 pixels per metre

TILE_TOP = (0x3A, 0x2F, 0x22)
TILE_BOTTOM = (0x1E, 0x18, 0x12)
TILE_RADIUS = 56
GOLD_LIGHT = (0xF0, 0xCF, 0x7A)
GOLD = (0xE1, 0xBF, 0x6A)
GOLD_DARK = (0xB5, 0x93, 0x3E)

# The monogram, centred optically on the tile (the bowl carries more weight than the stem).
TOP, BOTTOM = 62, 194
STEM_LEFT, STEM_RIGHT = 70, 98
STEM_RADIUS = 7
CUT = 9  # gap between stem and bowl
BOWL_LEFT = STEM_RIGHT + CUT
BOWL_CENTRE_X = 120
BOWL_CENTRE_Y = (TOP + BOTTOM) / 2
BOWL_OUTER = (BOTTOM - TOP) / 2
BOWL_STROKE = 28
BOWL_INNER = BOWL_OUTER - BOWL_STROKE


def lerp(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def vertical_gradient(size, top, bottom):
    column = Image.new("RGB", (1, size))
    for y in range(size):
        column.putpixel((0, y), lerp(top, bottom, y / (size - 1)))
    return column.resize((size, size))


def gold_gradient(size):
    """Light from the upper left: highlight, body gold, then shadow towards the lower right."""
    ramp = Image.new("RGB", (256, 1))
    for x in range(256):
        t = x / 255
        colour = lerp(GOLD_LIGHT, GOLD, t / 0.45) if t < 0.45 else lerp(GOLD, GOLD_DARK, (t - 0.45) / 0.55)
        ramp.putpixel((x, 0), colour)
    diagonal = ramp.resize((256, 256)).rotate(-45, resample=Image.BICUBIC, expand=True)
    side = diagonal.size[0]
    inset = round(side * 0.15)
    return diagonal.crop((inset, inset, side - inset, side - inset)).resize((size, size), Image.BICUBIC)


def monogram_mask(size):
    k = size / GRID
    mask = Image.new("L", (size, size), 0)
    draw = ImageDraw.Draw(mask)
    draw.rounded_rectangle([STEM_LEFT * k, TOP * k, STEM_RIGHT * k, BOTTOM * k], radius=STEM_RADIUS * k, fill=255)

    bowl = Image.new("L", (size, size), 0)
    b = ImageDraw.Draw(bowl)
    cx, cy = BOWL_CENTRE_X * k, BOWL_CENTRE_Y * k
    ro, ri = BOWL_OUTER * k, BOWL_INNER * k
    b.rectangle([BOWL_LEFT * k, TOP * k, cx, BOTTOM * k], fill=255)
    b.ellipse([cx - ro, cy - ro, cx + ro, cy + ro], fill=255)
    b.rectangle([0, 0, BOWL_LEFT * k, size], fill=0)
    b.rectangle([BOWL_LEFT * k, cy - ri, cx, cy + ri], fill=0)
    b.ellipse([cx - ri, cy - ri, cx + ri, cy + ri], fill=0)
    return ImageChops.lighter(mask, bowl)


def tile_mask(size):
    k = size / GRID
    mask = Image.new("L", (size, size), 0)
    ImageDraw.Draw(mask).rounded_rectangle([0, 0, size - 1, size - 1], radius=TILE_RADIUS * k, fill=255)
    return mask


def render(size, light_edge=False):
    """The logo at size x size pixels, drawn at SUPERSAMPLE times that and scaled down. With
    `light_edge`, a faint light line runs around the tile so it reads on a dark background."""
    big = size * SUPERSAMPLE
    k = big / GRID
    tile = tile_mask(big)
    image = vertical_gradient(big, TILE_TOP, TILE_BOTTOM).convert("RGBA")

    # A faint warm glow behind the emblem lifts it off the tile.
    glow = Image.new("L", (big, big), 0)
    r = 92 * k
    ImageDraw.Draw(glow).ellipse([big / 2 - r, big / 2 - r, big / 2 + r, big / 2 + r], fill=22)
    glow = glow.filter(ImageFilter.GaussianBlur(40 * k))
    image = Image.composite(Image.new("RGBA", (big, big), GOLD + (255,)), image, glow)

    # A one-unit lighter rim along the top edge, as on a lit bevel.
    rim = ImageChops.subtract(tile, ImageChops.offset(tile, 0, round(1.5 * k)))
    rim = rim.point(lambda v: v * 0.10)
    image = Image.composite(Image.new("RGBA", (big, big), (255, 255, 255, 255)), image, rim)

    emblem = monogram_mask(big)
    shadow = ImageChops.offset(emblem, 0, round(3 * k)).filter(ImageFilter.GaussianBlur(4 * k))
    image = Image.composite(Image.new("RGBA", (big, big), (0, 0, 0, 255)), image, shadow.point(lambda v: v * 0.45))

    # Edge shading inside the letter: darker along its lower edges, lighter along its upper ones.
    gold = gold_gradient(big).convert("RGBA")
    lower_edge = ImageChops.subtract(emblem, ImageChops.offset(emblem, 0, -round(2 * k)))
    upper_edge = ImageChops.subtract(emblem, ImageChops.offset(emblem, 0, round(2 * k)))
    gold = Image.composite(Image.new("RGBA", (big, big), GOLD_DARK + (255,)), gold, lower_edge.point(lambda v: v * 0.7))
    gold = Image.composite(Image.new("RGBA", (big, big), GOLD_LIGHT + (255,)), gold, upper_edge.point(lambda v: v * 0.8))
    image = Image.composite(gold, image, emblem)

    if light_edge:
        # Four units wide (about a pixel where the page shows the logo at 72 px),
        # brightest at the top where the light comes from.
        w = 4 * k
        inner = Image.new("L", (big, big), 0)
        ImageDraw.Draw(inner).rounded_rectangle([w, w, big - 1 - w, big - 1 - w],
                                                radius=TILE_RADIUS * k - w, fill=255)
        edge = ImageChops.subtract(tile, inner)
        fade = vertical_gradient(big, (120, 120, 120), (60, 60, 60)).convert("L")
        edge = ImageChops.multiply(edge, fade)
        image = Image.composite(Image.new("RGBA", (big, big), (255, 246, 228, 255)), image, edge)

    image.putalpha(tile)
    return image.resize((size, size), Image.LANCZOS)


def padded(size, tile_fraction=824 / 1024):
    """The tile inset on a transparent canvas with a soft shadow, the shape macOS icons take."""
    tile_size = round(size * tile_fraction)
    canvas = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    offset = (size - tile_size) // 2
    shadow_alpha = Image.new("L", (size, size), 0)
    shadow_alpha.paste(tile_mask(tile_size), (offset, offset + round(size * 0.012)))
    shadow_alpha = shadow_alpha.filter(ImageFilter.GaussianBlur(size * 0.014)).point(lambda v: v * 0.35)
    shadow = Image.new("RGBA", (size, size), (0, 0, 0, 255))
    shadow.putalpha(shadow_alpha)
    canvas.alpha_composite(shadow)
    canvas.alpha_composite(render(tile_size), (offset, offset))
    return canvas


def save_png(image, path):
    path.parent.mkdir(parents=True, exist_ok=True)
    image.save(path, "PNG", dpi=(DPI, DPI), optimize=True)


def main():
    logo = render(256)
    save_png(logo, ROOT / "src" / "logo.png")
    save_png(render(256, light_edge=True), ROOT / "src" / "logo-dark.png")

    icons = ROOT / "icons"
    small = render(32)
    save_png(small, icons / "32x32.png")
    save_png(render(64), icons / "64x64.png")
    save_png(render(128), icons / "128x128.png")
    save_png(logo, icons / "128x128@2x.png")
    padded(1024).save(icons / "icon.icns", "ICNS")
    logo.save(icons / "icon.ico", "ICO", sizes=[(16, 16), (24, 24), (32, 32), (48, 48), (64, 64), (128, 128), (256, 256)])

    raw = small.tobytes()
    assert len(raw) == 32 * 32 * 4
    (icons / "window-icon.rgba").write_bytes(raw)


if __name__ == "__main__":
    main()
