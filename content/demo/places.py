#!/usr/bin/python3
"""Draws the demo's places: simple 360 pictures (sky, horizon, ground, buildings or the walls
of a room) ray-cast per pixel in equirectangular projection, so they look right from inside the
player's sphere, plus flat snapshots of the same places for the photo sequences.

  places.py layers PLACES.json REFERENCE OUTDIR   sky.png, clouds.png, front.png of a scene:
        the video recipe scrolls the clouds between the still sky and the front layer
  places.py still  PLACES.json REFERENCE FILE      one composed 360 still (end and background
        textures)
  places.py photo  PLACES.json REFERENCE FILE      a framed snapshot with its caption

Yaw 0 (straight ahead) is the middle of the picture and yaw 90 its right quarter, as the
sphere maps it; the viewer's eyes are 1.6 m above the ground. Everything is seeded from the
place's description, so the same input always gives the same picture.
"""
import json
import math
import sys

import numpy as np

np.seterr(all="ignore")  # rays that miss a surface carry inf and nan, masked out below
from PIL import Image, ImageDraw, ImageFont

EYE = 1.6
FONT_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
WIDTH, HEIGHT = 3840, 1920
ROWS = 160  # rows ray-cast at once: keeps a process under ~150 MB

# Light presets: sky colours, the sun (azimuth, elevation in degrees; below 0 = night), how
# strongly it lights the faces, the ambient share, window colour and the clouds' tint.
LIGHTS = {
    "morning": dict(zenith=(70, 130, 210), horizon=(250, 205, 160), sun=(-60, 12), sun_colour=(255, 220, 170),
                    direct=0.75, ambient=0.45, windows=(120, 150, 180), lit=0.1, clouds=(255, 236, 220), cover=0.45,
                    fog=160),
    "noon": dict(zenith=(40, 110, 220), horizon=(190, 215, 240), sun=(30, 60), sun_colour=(255, 250, 235),
                 direct=0.7, ambient=0.55, windows=(90, 130, 170), lit=0.0, clouds=(255, 255, 255), cover=0.5,
                 fog=260),
    "afternoon": dict(zenith=(60, 120, 200), horizon=(215, 220, 225), sun=(120, 35), sun_colour=(255, 240, 210),
                      direct=0.7, ambient=0.5, windows=(100, 135, 165), lit=0.05, clouds=(250, 248, 240),
                      cover=0.55, fog=200),
    "sunset": dict(zenith=(50, 60, 130), horizon=(255, 150, 80), sun=(200, 4), sun_colour=(255, 170, 90),
                   direct=0.8, ambient=0.35, windows=(255, 190, 120), lit=0.35, clouds=(255, 170, 140),
                   cover=0.5, fog=140),
    "dusk": dict(zenith=(25, 30, 70), horizon=(150, 100, 120), sun=(160, -4), sun_colour=(200, 120, 110),
                 direct=0.15, ambient=0.32, windows=(255, 200, 130), lit=0.6, clouds=(120, 90, 110), cover=0.5,
                 fog=110),
    "night": dict(zenith=(5, 8, 25), horizon=(30, 40, 70), sun=(90, -30), sun_colour=(150, 160, 200),
                  direct=0.0, ambient=0.22, windows=(255, 210, 140), lit=0.7, clouds=(45, 50, 70), cover=0.35,
                  fog=90, stars=True),
    "storm": dict(zenith=(55, 60, 70), horizon=(120, 125, 130), sun=(0, 40), sun_colour=(200, 205, 215),
                  direct=0.1, ambient=0.45, windows=(230, 200, 150), lit=0.4, clouds=(70, 72, 80), cover=0.85, overcast=True,
                  fog=70),
}


def rng_for(text):
    return np.random.default_rng(sum((i + 1) * ord(c) for i, c in enumerate(text)))


def colour(c):
    return np.array(c, dtype=np.float32) / 255.0


def equirect_directions(row0, row1, width=WIDTH, height=HEIGHT):
    u = (np.arange(width, dtype=np.float32) + 0.5) / width
    v = (np.arange(row0, row1, dtype=np.float32) + 0.5) / height
    yaw = (u - 0.5) * 2 * np.pi
    pitch = (0.5 - v) * np.pi
    cp, sp = np.cos(pitch)[:, None], np.sin(pitch)[:, None]
    dx = cp * np.sin(yaw)[None, :]
    dz = cp * np.cos(yaw)[None, :]
    dy = np.broadcast_to(sp, dx.shape).copy()
    return dx, dy, dz


def perspective_directions(width, height, yaw_deg, pitch_deg, fov_deg):
    f = 0.5 * width / math.tan(math.radians(fov_deg) / 2)
    x = (np.arange(width, dtype=np.float32) + 0.5 - width / 2)[None, :].repeat(height, 0)
    y = (height / 2 - np.arange(height, dtype=np.float32) - 0.5)[:, None].repeat(width, 1)
    z = np.full_like(x, f)
    p = math.radians(pitch_deg)
    y, z = y * math.cos(p) + z * math.sin(p), -y * math.sin(p) + z * math.cos(p)
    a = math.radians(yaw_deg)
    x, z = x * math.cos(a) + z * math.sin(a), -x * math.sin(a) + z * math.cos(a)
    n = np.sqrt(x * x + y * y + z * z)
    return x / n, y / n, z / n


def sun_vector(light):
    az, el = map(math.radians, light["sun"])
    return np.array([math.cos(el) * math.sin(az), math.sin(el), math.cos(el) * math.cos(az)], dtype=np.float32)


# ---- the sky ------------------------------------------------------------------------------

def sky(light, dx, dy, dz):
    zen, hor = colour(light["zenith"]), colour(light["horizon"])
    up = np.clip(dy, 0, 1)[..., None]
    rgb = hor + (zen - hor) * np.sqrt(up)
    below = np.clip(-dy, 0, 1)[..., None]
    rgb = rgb * (1 - 0.5 * np.sqrt(below))
    s = sun_vector(light)
    cos_angle = dx * s[0] + dy * s[1] + dz * s[2]
    if light["sun"][1] > -2 and not light.get("overcast"):
        glow = np.exp((cos_angle - 1) * 14)[..., None] * 0.55 + np.exp((cos_angle - 1) * 400)[..., None] * 0.9
        rgb = rgb + glow * colour(light["sun_colour"])
    if light.get("stars"):
        rng = np.random.default_rng(7)
        noise = rng.random(dx.shape, dtype=np.float32)
        rgb = rgb + ((noise > 0.9993) & (dy > 0.05))[..., None] * 0.8
    return np.clip(rgb, 0, 1)


def clouds(light, dx, dy, dz, seed):
    """Soft clouds as a seamless band above the horizon (integer frequencies in yaw)."""
    rng = np.random.default_rng(seed)
    yaw = np.arctan2(dx, dz)
    pitch = np.arcsin(np.clip(dy, -1, 1))
    f = np.zeros_like(dx)
    for octave in range(4):
        for _ in range(4):
            k = int(rng.integers(2, 6)) * (2 ** octave)
            m = rng.uniform(2, 6) * (2 ** octave)
            phase = rng.uniform(0, 2 * np.pi)
            f += np.sin(k * yaw + m * pitch + phase + 1.7 * np.sin(max(1, k // 2) * yaw + phase)) / (1.6 ** octave)
    f = f / 5.5 + (light["cover"] - 0.5)
    band = np.clip(pitch / 0.06, 0, 1) * np.clip((1.15 - pitch) / 0.4, 0, 1)
    alpha = np.clip((f - 0.05) / 0.35, 0, 1) * band
    shade = 0.82 + 0.18 * np.clip(f, 0, 1)
    rgb = colour(light["clouds"]) * shade[..., None]
    return np.clip(rgb, 0, 1), alpha


# ---- the world in front of the sky --------------------------------------------------------

def box_hit(ox, oz, dx, dy, dz, box):
    """Ray from the eye against an upright box turned to `box['turn']` degrees; returns t and
    the hit face's local (s, height) and outward normal in world axes."""
    a = math.radians(box["turn"])
    ca, sa = math.cos(a), math.sin(a)
    # World to box frame: rotate by -a about the vertical axis.
    lx = (dx * ca - dz * sa)
    lz = (dx * sa + dz * ca)
    px = (ox - box["cx"]) * ca - (oz - box["cz"]) * sa
    pz = (ox - box["cx"]) * sa + (oz - box["cz"]) * ca
    hw, hd, h = box["w"] / 2, box["d"] / 2, box["h"]
    with np.errstate(divide="ignore", invalid="ignore"):
        tx1, tx2 = (-hw - px) / lx, (hw - px) / lx
        ty1, ty2 = (0 - EYE) / dy, (h - EYE) / dy
        tz1, tz2 = (-hd - pz) / lz, (hd - pz) / lz
    tminx, tmaxx = np.minimum(tx1, tx2), np.maximum(tx1, tx2)
    tminy, tmaxy = np.minimum(ty1, ty2), np.maximum(ty1, ty2)
    tminz, tmaxz = np.minimum(tz1, tz2), np.maximum(tz1, tz2)
    tnear = np.maximum(np.maximum(tminx, tminy), tminz)
    tfar = np.minimum(np.minimum(tmaxx, tmaxy), tmaxz)
    hit = (tnear <= tfar) & (tnear > 0)
    t = np.where(hit, tnear, np.inf)
    face_x = tnear == tminx
    face_y = (tnear == tminy) & ~face_x
    hx, hz = px + lx * t, pz + lz * t
    s = np.where(face_x, hz, hx)
    # Outward normal in the box frame, then back to world axes.
    nlx = np.where(face_x, np.sign(-lx), 0)
    nlz = np.where(face_x | face_y, 0, np.sign(-lz))
    nly = np.where(face_y, np.sign(-dy), 0)
    nx = nlx * ca + nlz * sa
    nz = -nlx * sa + nlz * ca
    return t, s, face_y, (nx, nly, nz)


def room_hit(dx, dy, dz, room):
    """Ray from inside a room (the viewer at its middle): the wall, floor or ceiling it meets."""
    hw, hd, h = room["w"] / 2, room["d"] / 2, room["h"]
    with np.errstate(divide="ignore", invalid="ignore"):
        tx = np.where(dx > 0, hw / dx, -hw / dx)
        tz = np.where(dz > 0, hd / dz, -hd / dz)
        ty = np.where(dy > 0, (h - EYE) / dy, -EYE / dy)
    t = np.minimum(np.minimum(tx, tz), ty)
    return t, tx, ty, tz


def scatter_boxes(place):
    """The buildings of a place: its own boxes and rings of seeded ones around the viewer."""
    boxes = []
    for b in place.get("boxes", []):
        a = math.radians(b["yaw"])
        dist = b["distance"] + b["depth"] / 2
        boxes.append(dict(cx=dist * math.sin(a), cz=dist * math.cos(a), turn=b["yaw"], w=b["width"], d=b["depth"],
                          h=b["height"], colour=b["colour"], windows=b.get("windows", True)))
    for ring in place.get("rings", []):
        rng = rng_for(json.dumps(ring, sort_keys=True))
        yaw = float(ring.get("start", 0))
        while yaw < ring.get("start", 0) + 360:
            dist = rng.uniform(*ring["distance"])
            width = rng.uniform(*ring["width"])
            step = math.degrees(width / dist) + rng.uniform(*ring.get("gap", [2, 8]))
            centre = yaw + step / 2
            if not any(lo <= (centre % 360) <= hi for lo, hi in ring.get("skip", [])):
                a = math.radians(centre)
                depth = rng.uniform(*ring["depth"])
                d = dist + depth / 2
                boxes.append(dict(cx=d * math.sin(a), cz=d * math.cos(a), turn=centre, w=width, d=depth,
                                  h=rng.uniform(*ring["height"]),
                                  colour=ring["colours"][int(rng.integers(len(ring["colours"])))],
                                  windows=ring.get("windows", True)))
            yaw += step
    return boxes


def hash01(a, b, c):
    v = np.sin(a * 12.9898 + b * 78.233 + c * 37.719) * 43758.5453
    return v - np.floor(v)


def facade(base, s, y, top, light, box_index, windows):
    """A building's face: its colour with rows of windows (some lit at dusk and night)."""
    rgb = np.broadcast_to(colour(base), s.shape + (3,)).copy()
    if windows:
        col, row = np.floor(s / 3.0), np.floor(y / 3.0)
        fs, fy = s / 3.0 - col, y / 3.0 - row
        is_window = (fs > 0.3) & (fs < 0.7) & (fy > 0.35) & (fy < 0.8) & (row >= 1) & ~top
        lit = hash01(col, row, box_index) < light["lit"]
        pane = np.where(lit[..., None], colour(light["windows"]) * 1.6, colour(light["windows"]) * 0.55)
        rgb = np.where(is_window[..., None], pane, rgb)
    return rgb


def shade(rgb, normal, light, glow=None):
    s = sun_vector(light)
    nx, ny, nz = normal
    lambert = np.clip(nx * s[0] + ny * s[1] + nz * s[2], 0, 1)
    factor = light["ambient"] + light["direct"] * lambert
    if glow is not None:
        factor = factor + glow
    return rgb * factor[..., None]


def outdoor(place, light, dx, dy, dz, boxes, fog_colour):
    """Ground, road, trees and buildings along each ray; alpha 0 where the sky shows."""
    shape = dx.shape
    t_best = np.full(shape, np.inf, dtype=np.float32)
    rgb = np.zeros(shape + (3,), dtype=np.float32)
    # The ground, with 2 m paving or a grass mottle and a road running ahead and behind.
    with np.errstate(divide="ignore", invalid="ignore"):
        tg = np.where(dy < -1e-4, EYE / -dy, np.inf)
    gx, gz = dx * tg, dz * tg
    ground = np.broadcast_to(colour(place.get("ground", [110, 110, 105])), shape + (3,)).copy()
    if place.get("grass"):
        mottle = 0.9 + 0.1 * np.sin(gx * 0.9) * np.sin(gz * 1.3) + 0.05 * np.sin(gx * 3.1 + gz * 2.3)
        ground = ground * mottle[..., None]
    else:
        tile = ((np.floor(gx / 2) + np.floor(gz / 2)) % 2)[..., None]
        ground = ground * (0.94 + 0.06 * tile)
    road = place.get("road")
    if road:
        rx = gx - place.get("road_offset", 0)
        on_road = np.abs(rx) < road / 2
        asphalt = colour([62, 64, 68])
        dash = (np.abs(rx) < 0.12) & ((np.floor(gz / 3) % 2) == 0)
        ground = np.where(on_road[..., None], asphalt, ground)
        ground = np.where(dash[..., None], colour([230, 225, 200]), ground)
    ground = shade(ground, (np.zeros(shape), np.ones(shape), np.zeros(shape)), light)
    take = tg < t_best
    t_best = np.where(take, tg, t_best)
    rgb = np.where(take[..., None], ground, rgb)
    # Trees: a green crown on a trunk.
    for i, tree in enumerate(place.get("trees", [])):
        a = math.radians(tree[0])
        cx, cz, r = tree[1] * math.sin(a), tree[1] * math.cos(a), tree[2] if len(tree) > 2 else 1.6
        cy = r * 1.9
        ox, oy, oz = -cx, EYE - cy, -cz
        b = ox * dx + oy * dy + oz * dz
        c = ox * ox + oy * oy + oz * oz - r * r
        disc = b * b - c
        ts = np.where(disc > 0, -b - np.sqrt(np.maximum(disc, 0)), np.inf)
        ts = np.where(ts > 0, ts, np.inf)
        px, py, pz = dx * ts - cx, dy * ts + EYE - cy, dz * ts - cz
        leaf = colour(place.get("leaves", [70, 120, 60])) * (0.85 + 0.15 * hash01(np.floor(px * 3), np.floor(py * 3), i))[..., None]
        leaf = shade(leaf, (px / r, py / r, pz / r), light)
        take = ts < t_best
        t_best = np.where(take, ts, t_best)
        rgb = np.where(take[..., None], leaf, rgb)
        trunk = dict(cx=cx, cz=cz, turn=tree[0], w=0.35, d=0.35, h=cy - r * 0.6)
        tt, _, _, nrm = box_hit(0.0, 0.0, dx, dy, dz, trunk)
        take = tt < t_best
        t_best = np.where(take, tt, t_best)
        rgb = np.where(take[..., None], shade(np.broadcast_to(colour([90, 65, 45]), shape + (3,)), nrm, light), rgb)
    # Buildings.
    for i, box in enumerate(boxes):
        tb, s, top, nrm = box_hit(0.0, 0.0, dx, dy, dz, box)
        take = tb < t_best
        if not take.any():
            continue
        y = EYE + dy * np.where(take, tb, 0)
        face = facade(box["colour"], s + box["w"] / 2, y, top, light, i, box["windows"])
        face = np.where(top[..., None], face * 0.8, face)
        lit_face = shade(face, nrm, light)
        windows_glow = (face.max(-1) > colour(light["windows"]).max() * 1.2)[..., None]
        lit_face = np.where(windows_glow & (light["lit"] > 0.3), face * 0.9, lit_face)
        t_best = np.where(take, tb, t_best)
        rgb = np.where(take[..., None], lit_face, rgb)
    # Distance haze towards the horizon's colour.
    hit = np.isfinite(t_best)
    haze = 1 - np.exp(-np.where(hit, t_best, 0) / light["fog"])
    rgb = rgb + (fog_colour - rgb) * haze[..., None]
    return np.clip(rgb, 0, 1), hit.astype(np.float32)


def room(place, light, dx, dy, dz, boxes):
    """The walls, floor and ceiling of a room with its windows and door; outdoors through the
    windows."""
    r = place["room"]
    t, tx, ty, tz = room_hit(dx, dy, dz, r)
    hx, hy, hz = dx * t, EYE + dy * t, dz * t
    on_floor = (ty <= tx) & (ty <= tz) & (dy < 0)
    on_ceiling = (ty <= tx) & (ty <= tz) & (dy >= 0)
    on_x = (tx < tz) & ~on_floor & ~on_ceiling
    # The wall's own horizontal coordinate and the angle of its outward normal (degrees).
    s = np.where(on_x, hz * np.sign(dx), -hx * np.sign(dz))
    wall_angle = np.where(on_x, np.where(dx > 0, 90, 270), np.where(dz > 0, 0, 180))
    walls = r["walls"]
    rgb = np.zeros(dx.shape + (3,), dtype=np.float32)
    for angle, key in ((0, "front"), (90, "right"), (180, "back"), (270, "left")):
        mask = (wall_angle == angle) & ~on_floor & ~on_ceiling
        rgb = np.where(mask[..., None], colour(walls.get(key, walls["front"])), rgb)
    floor_rgb = colour(r["floor"]) * (0.9 + 0.1 * ((np.floor(hx / 0.25) % 2) == 0))[..., None]
    rgb = np.where(on_floor[..., None], floor_rgb, rgb)
    rgb = np.where(on_ceiling[..., None], colour(r.get("ceiling", [235, 235, 230])), rgb)
    # A skirting line and a picture rail make the corners read.
    wall = ~on_floor & ~on_ceiling
    rgb = np.where((wall & (hy < 0.1))[..., None], rgb * 0.6, rgb)
    # Windows (open to outdoors), a door and furniture blocks, each on a named wall.
    window = np.zeros(dx.shape, dtype=bool)
    for item in r.get("openings", []):
        mask = wall & (wall_angle == {"front": 0, "right": 90, "back": 180, "left": 270}[item["wall"]])
        mask &= (np.abs(s - item["at"]) < item["width"] / 2) & (hy > item["bottom"]) & (hy < item["top"])
        if item["kind"] == "window":
            frame = mask & ~((np.abs(s - item["at"]) < item["width"] / 2 - 0.08) & (hy > item["bottom"] + 0.08)
                             & (hy < item["top"] - 0.08) & (np.abs(s - item["at"]) > 0.04))
            window |= mask & ~frame
            rgb = np.where(frame[..., None], colour([240, 240, 235]), rgb)
        else:
            rgb = np.where(mask[..., None], colour(item.get("colour", [120, 85, 60])), rgb)
    # The room's light: a lamp at the ceiling's middle plus the daylight through the windows.
    lamp = r.get("lamp", 0.5)
    lx, ly, lz = -hx, (r["h"] - 0.05) - hy, -hz
    dist2 = lx * lx + ly * ly + lz * lz
    nx = np.where(on_x, -np.sign(dx), 0)
    nz = np.where(~on_x & wall, -np.sign(dz), 0)
    ny = np.where(on_floor, 1.0, np.where(on_ceiling, -1.0, 0.0))
    facing = np.clip((nx * lx + ny * ly + nz * lz) / np.sqrt(dist2 + 1e-6), 0, 1)
    glow = lamp * facing * 9 / (dist2 + 3) + np.where(on_ceiling, lamp * 1.5 * np.exp(-(hx * hx + hz * hz) * 14), 0)
    day = light["ambient"] + 0.5 * light["direct"]
    rgb = rgb * (day * r.get("daylight", 0.8) + glow)[..., None]
    # Furniture: low boxes standing in the room, lit like the walls.
    tbest = np.where(window, np.inf, t)
    for i, f in enumerate(r.get("furniture", [])):
        a = math.radians(f["yaw"])
        box = dict(cx=f["distance"] * math.sin(a), cz=f["distance"] * math.cos(a), turn=f["yaw"], w=f["width"],
                   d=f["depth"], h=f["height"])
        tb, _, top, nrm = box_hit(0.0, 0.0, dx, dy, dz, box)
        take = tb < np.minimum(tbest, t)
        f_rgb = colour(f["colour"]) * (np.where(top, 1.0, 0.75) * (day * 0.6 + lamp * 0.7))[..., None]
        rgb = np.where(take[..., None], f_rgb, rgb)
        window &= ~take
        tbest = np.where(take, tb, tbest)
    rgb = np.clip(rgb, 0, 1)
    alpha = np.ones(dx.shape, dtype=np.float32)
    if window.any():
        out_rgb, out_alpha = outdoor(place.get("outside", {}), light, dx, dy, dz, boxes, colour(light["horizon"]))
        rgb = np.where(window[..., None], out_rgb, rgb)
        alpha = np.where(window, out_alpha, alpha)
    return rgb, alpha


def front(place, light, dx, dy, dz, boxes):
    if "room" in place:
        return room(place, light, dx, dy, dz, boxes)
    return outdoor(place, light, dx, dy, dz, boxes, colour(light["horizon"]))


# ---- pictures -----------------------------------------------------------------------------

def to_image(rgb, alpha=None):
    data = (np.clip(rgb, 0, 1) * 255 + 0.5).astype(np.uint8)
    if alpha is None:
        return Image.fromarray(data, "RGB")
    a = (np.clip(alpha, 0, 1) * 255 + 0.5).astype(np.uint8)
    return Image.fromarray(np.dstack([data, a]), "RGBA")


def draw_title(image, title, size=84, y=None):
    """A caption on a flat picture (the photos), centred at height `y`."""
    if not title:
        return
    draw = ImageDraw.Draw(image)
    font = ImageFont.truetype(FONT_BOLD, size)
    draw.text((image.width / 2, y), title, font=font, anchor="mm", fill=(255, 255, 255, 255),
              stroke_width=max(3, size // 20), stroke_fill=(20, 20, 30, 255))


def draw_sign(image, title, elevation=25.0, height=4.0):
    """The place's name where a viewer looks first: on a flat sign straight ahead, `elevation`
    degrees up (clear of the info panel below it) and `height` degrees tall. The sign is
    ray-cast like the place, so its letters stand straight in the sphere instead of bending
    along the picture's rows."""
    if not title:
        return
    font = ImageFont.truetype(FONT_BOLD, 120)
    box = ImageDraw.Draw(image).textbbox((0, 0), title, font=font, stroke_width=6)
    sign = Image.new("RGBA", (box[2] - box[0] + 24, box[3] - box[1] + 24), (0, 0, 0, 0))
    ImageDraw.Draw(sign).text((12 - box[0], 12 - box[1]), title, font=font, fill=(255, 255, 255, 255),
                              stroke_width=6, stroke_fill=(20, 20, 30, 255))
    pixels = np.asarray(sign, dtype=np.float32) / 255.0
    sh, sw = pixels.shape[:2]
    half_v = math.tan(math.radians(height) / 2)
    half_u = half_v * sw / sh
    e = math.radians(elevation)
    normal = np.array([0.0, math.sin(e), math.cos(e)], dtype=np.float32)
    up = np.array([0.0, math.cos(e), -math.sin(e)], dtype=np.float32)
    # The picture's rows and columns the sign can cover, with a margin.
    reach = math.degrees(math.atan(math.hypot(half_u, half_v))) + 1
    row0 = max(0, int((90 - elevation - reach) / 180 * image.height))
    row1 = min(image.height, int((90 - elevation + reach) / 180 * image.height) + 1)
    span = min(180.0, math.degrees(math.atan(half_u / math.cos(e + math.radians(reach)))) + 2)
    col0 = max(0, int((0.5 - span / 360) * image.width))
    col1 = min(image.width, int((0.5 + span / 360) * image.width) + 1)
    dx, dy, dz = equirect_directions(row0, row1, image.width, image.height)
    dx, dy, dz = dx[:, col0:col1], dy[:, col0:col1], dz[:, col0:col1]
    facing = dy * normal[1] + dz * normal[2]
    t = np.where(facing > 1e-3, 1 / facing, np.inf)
    u = dx * t
    v = (dy * up[1] + dz * up[2]) * t
    inside = np.isfinite(t) & (np.abs(u) < half_u) & (np.abs(v) < half_v)
    px = np.clip(((u / half_u + 1) / 2 * sw).astype(np.int32), 0, sw - 1)
    py = np.clip(((1 - v / half_v) / 2 * sh).astype(np.int32), 0, sh - 1)
    texel = pixels[py, px] * inside[..., None]
    region = np.asarray(image.crop((col0, row0, col1, row1)), dtype=np.float32) / 255.0
    a = texel[..., 3:4]
    rgb = region[..., :3] * (1 - a) + texel[..., :3] * a
    alpha = region[..., 3:4] + a * (1 - region[..., 3:4])
    patch = (np.concatenate([rgb, alpha], -1) * 255 + 0.5).astype(np.uint8)
    image.paste(Image.fromarray(patch, "RGBA"), (col0, row0))


def lookup(spec, reference):
    entry = None
    for section in ("scenes", "stills", "photos"):
        if reference in spec.get(section, {}):
            entry = spec[section][reference]
    if entry is None:
        # A scene added to the graph plays at once: the default place, titled with its name,
        # until the author describes it.
        if "default" not in spec:
            raise SystemExit(f"places.py: {reference} is described in no section of the places file")
        name = reference.rsplit("/", 1)[-1]
        print(f"places.py: {reference} is not in the places file; drawn as the default place", file=sys.stderr)
        entry = dict(spec["default"], title=name, caption=name)
    if entry.get("place") not in spec.get("places", {}):
        raise SystemExit(f"places.py: {reference} names the place {entry.get('place')!r}, which the file lacks")
    if entry.get("light") not in LIGHTS:
        raise SystemExit(f"places.py: {reference} names the light {entry.get('light')!r}; "
                         f"there are {', '.join(LIGHTS)}")
    return entry, spec["places"][entry["place"]], LIGHTS[entry["light"]]


def panorama(place, light, entry, seed):
    """The three layers of a 360 picture, each a full-size array."""
    boxes = scatter_boxes(place if "room" not in place else place.get("outside", {}))
    sky_rows, cloud_rows, cloud_alpha, front_rows, front_alpha = [], [], [], [], []
    for row0 in range(0, HEIGHT, ROWS):
        dx, dy, dz = equirect_directions(row0, min(row0 + ROWS, HEIGHT))
        sky_rows.append(sky(light, dx, dy, dz))
        c_rgb, c_a = clouds(light, dx, dy, dz, seed)
        cloud_rows.append(c_rgb)
        cloud_alpha.append(c_a)
        f_rgb, f_a = front(place, light, dx, dy, dz, boxes)
        front_rows.append(f_rgb)
        front_alpha.append(f_a)
    return (np.concatenate(sky_rows), np.concatenate(cloud_rows), np.concatenate(cloud_alpha),
            np.concatenate(front_rows), np.concatenate(front_alpha))


def compose(sky_rgb, cloud_rgb, cloud_a, front_rgb, front_a):
    rgb = sky_rgb + (cloud_rgb - sky_rgb) * cloud_a[..., None]
    return rgb + (front_rgb - rgb) * front_a[..., None]


def main(argv):
    if len(argv) != 5 or argv[1] not in ("layers", "still", "photo"):
        raise SystemExit(__doc__)
    mode, spec_path, reference, target = argv[1:]
    spec = json.load(open(spec_path, encoding="utf-8"))
    entry, place, light = lookup(spec, reference)
    seed = sum(ord(c) for c in reference)
    if mode == "photo":
        w, h, border = 1600, 1200, 48
        dx, dy, dz = perspective_directions(w, h, entry.get("yaw", 0), entry.get("pitch", 0), entry.get("fov", 70))
        boxes = scatter_boxes(place if "room" not in place else place.get("outside", {}))
        c_rgb, c_a = clouds(light, dx, dy, dz, seed)
        f_rgb, f_a = front(place, light, dx, dy, dz, boxes)
        image = to_image(compose(sky(light, dx, dy, dz), c_rgb, c_a, f_rgb, f_a)).convert("RGBA")
        draw = ImageDraw.Draw(image)
        draw.rectangle((0, 0, w - 1, h - 1), outline=(255, 255, 255, 255), width=border)
        draw_title(image, entry.get("caption", ""), size=84, y=h - border - 110)
        image.convert("RGB").save(target)
        return
    sky_rgb, cloud_rgb, cloud_a, front_rgb, front_a = panorama(place, light, entry, seed)
    if mode == "still":
        image = to_image(compose(sky_rgb, cloud_rgb, cloud_a, front_rgb, front_a)).convert("RGBA")
        draw_sign(image, entry.get("title", ""))
        image.convert("RGB").save(target)
        return
    to_image(sky_rgb).save(f"{target}/sky.png", compress_level=1)
    to_image(cloud_rgb, cloud_a).save(f"{target}/clouds.png", compress_level=1)
    fg = to_image(front_rgb, front_a)
    draw_sign(fg, entry.get("title", ""))
    fg.save(f"{target}/front.png", compress_level=1)


if __name__ == "__main__":
    main(sys.argv)
