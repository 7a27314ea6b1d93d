"""The running hero: one jointed figure posed per frame, so every sheet shares the same character."""
import math

import palette as P
from svgkit import doc, fmt, pts

OUT = 1.3  # outline thickness on each side of a limb
THIGH, SHIN, TORSO = 15.0, 14.5, 15.0
UPPER_ARM, FOREARM = 9.0, 8.0
LEG_W, ARM_W, BOOT_W = 6.4, 5.2, 6.6


def _dir(a):
    r = math.radians(a)
    return math.sin(r), math.cos(r)


def _add(p, d, k):
    return p[0] + d[0] * k, p[1] + d[1] * k


def _limb(points, width, color):
    line = pts(points)
    return (
        f'<polyline points="{line}" fill="none" stroke="{P.INK}" stroke-width="{fmt(width + 2 * OUT)}" '
        f'stroke-linecap="round" stroke-linejoin="round"/>'
        f'<polyline points="{line}" fill="none" stroke="{color}" stroke-width="{fmt(width)}" '
        f'stroke-linecap="round" stroke-linejoin="round"/>'
    )


class Pose:
    def __init__(self, hip=(31, 48), lean=14, tilt=0, near_leg=(30, 20, 0), far_leg=(-20, 20, 0),
                 near_arm=(-30, 80), far_arm=(30, 80), scarf_phase=0.0, mouth="smile", hat_flop=0.0,
                 knees_up=False):
        self.hip = hip
        self.lean = lean
        self.tilt = tilt
        self.near_leg, self.far_leg = near_leg, far_leg  # (thigh angle, knee bend, toe point) degrees
        self.near_arm, self.far_arm = near_arm, far_arm  # (upper arm angle, elbow bend) degrees
        self.scarf_phase = scarf_phase
        self.mouth = mouth
        self.hat_flop = hat_flop
        self.knees_up = knees_up  # tucked knees are drawn in front of the coat

    def head_centre(self):
        return _add(self.neck(), _dir(180 - self.lean * 0.5), 9.6)

    def bbox(self):
        # rough extent from the joints, each grown by the thickness drawn around it
        ps = []
        for leg in (self.near_leg, self.far_leg):
            for p in self.leg_points(leg):
                ps.append((p, 5))
        for arm in (self.near_arm, self.far_arm):
            for p in self.arm_points(arm):
                ps.append((p, 4.4))
        c = self.head_centre()
        ps.append((c, 11.5))
        t = math.radians(self.tilt)
        tip = (-17 - self.hat_flop * 1.5, -10 - self.hat_flop * 6)
        tx = c[0] + tip[0] * math.cos(t) - tip[1] * math.sin(t)
        ty = c[1] + tip[0] * math.sin(t) + tip[1] * math.cos(t)
        ps.append(((tx, ty), 5))
        n = self.neck()
        ps.append(((n[0] - 21, n[1] + 6), 3.5))
        x0 = min(p[0] - r for p, r in ps)
        x1 = max(p[0] + r for p, r in ps)
        y0 = min(p[1] - r for p, r in ps)
        y1 = max(p[1] + r for p, r in ps)
        return x0, y0, x1, y1

    # joint positions; angle 0 points straight down, positive swings forward (to the right)
    def leg_points(self, leg, hip=None):
        thigh, knee, toe = leg
        hip = hip or self.hip
        k = _add(hip, _dir(thigh), THIGH)
        shin_a = thigh - knee
        a = _add(k, _dir(shin_a), SHIN)
        foot_a = shin_a + 90 - toe
        top = _add(a, _dir(shin_a), -3.2)
        toe_p = _add(a, _dir(foot_a), 5.6)
        return hip, k, a, top, toe_p

    def lowest(self):
        low = -1e9
        for leg in (self.near_leg, self.far_leg):
            _, _, a, top, toe_p = self.leg_points(leg, (0, 0))
            low = max(low, a[1], toe_p[1], top[1])
        return low + BOOT_W / 2 + OUT

    def neck(self):
        return _add(self.hip, _dir(180 - self.lean), TORSO)

    def shoulder(self):
        return _add(self.hip, _dir(180 - self.lean), TORSO - 3.5)

    def arm_points(self, arm):
        upper, elbow = arm
        s = self.shoulder()
        e = _add(s, _dir(upper), UPPER_ARM)
        h = _add(e, _dir(upper + elbow), FOREARM)
        return s, e, h


def _leg(pose, leg, trousers, boot, cuff):
    hip, k, a, top, toe_p = pose.leg_points(leg)
    out = _limb([hip, k, a], LEG_W, trousers)
    # winter boot: shaft up the shin, foot forward, then a fur cuff where it meets the trousers
    out += _limb([top, a, toe_p], BOOT_W, boot)
    # sole: a darker strip under the foot
    sd = _dir(leg[0] - leg[1] + 90 - leg[2])
    heel = _add(a, (-sd[1], sd[0]), 2.6)
    toe2 = _add(toe_p, (-sd[1], sd[0]), 2.6)
    out += (f'<line x1="{fmt(heel[0])}" y1="{fmt(heel[1])}" x2="{fmt(toe2[0])}" y2="{fmt(toe2[1])}" '
            f'stroke="{P.BOOT_SOLE}" stroke-width="1.6" stroke-linecap="round"/>')
    return out


def _arm(pose, arm, sleeve, mitten):
    s, e, h = pose.arm_points(arm)
    out = _limb([s, e, h], ARM_W, sleeve)
    out += (
        f'<circle cx="{fmt(h[0])}" cy="{fmt(h[1])}" r="{fmt(2.9 + OUT)}" fill="{P.INK}"/>'
        f'<circle cx="{fmt(h[0])}" cy="{fmt(h[1])}" r="2.9" fill="{mitten}"/>'
    )
    return out


def _coat(pose):
    hx, hy = pose.hip
    # outline in torso space: shoulders at -TORSO, hem a little below the hip, front slightly rounded
    body = (
        f"M-5.2,{fmt(-TORSO + 1)} C-7.4,{fmt(-TORSO + 4)} -8.2,-4 -8.6,3.6 "
        f"Q0,6.4 8.6,3.6 C8.4,-4 7.8,{fmt(-TORSO + 4)} 5.4,{fmt(-TORSO + 1)} "
        f"Q0,{fmt(-TORSO - 2.2)} -5.2,{fmt(-TORSO + 1)} Z"
    )
    return (
        f'<g transform="translate({fmt(hx)},{fmt(hy)}) rotate({fmt(pose.lean)})">'
        f'<path d="{body}" fill="{P.COAT}" stroke="{P.INK}" stroke-width="{fmt(2 * OUT)}" stroke-linejoin="round"/>'
        # shading on the back, fur hem, buttons
        f'<path d="M-5.6,{fmt(-TORSO + 2.5)} C-7.2,-8 -7.6,-3 -7.6,2.6 Q-4,3.6 -2.6,3.9 '
        f'C-3.8,-3 -3.6,-9 -2.4,{fmt(-TORSO + 1.2)} Z" fill="{P.COAT_SHADE}"/>'
        f'<path d="M-8.3,2.6 Q0,5.6 8.3,2.6" fill="none" stroke="{P.WHITE}" stroke-width="2.6" stroke-linecap="round"/>'
        f'<circle cx="5.2" cy="-9" r="0.95" fill="{P.INK}"/><circle cx="5.6" cy="-4.2" r="0.95" fill="{P.INK}"/>'
        "</g>"
    )


def _scarf_knot(pose):
    n = pose.neck()
    a = pose.lean
    return (
        f'<g transform="translate({fmt(n[0])},{fmt(n[1] + 1.2)}) rotate({fmt(a * 0.6)})">'
        f'<rect x="-6.4" y="-2.8" width="12.8" height="5.6" rx="2.8" fill="{P.RED}" stroke="{P.INK}" '
        f'stroke-width="{fmt(2 * OUT * 0.9)}"/>'
        f'<path d="M-2,-2.6 L-2,2.6 M2.2,-2.6 L2.2,2.6" stroke="{P.WHITE}" stroke-width="1.3"/>'
        "</g>"
    )


def _scarf_tail(pose):
    n = pose.neck()
    start = (n[0] - 3.5, n[1] + 1.8)
    ph = pose.scarf_phase * 2 * math.pi
    line = []
    for i in range(8):
        t = i / 7
        x = start[0] - t * 17
        y = start[1] + t * 4.5 + math.sin(ph + t * 4.2) * 2.2 * t - t * t * 1.5
        line.append((x, y))
    s = pts(line)
    end = line[-1]
    return (
        f'<polyline points="{s}" fill="none" stroke="{P.INK}" stroke-width="{fmt(4.2 + 2 * OUT)}" '
        f'stroke-linecap="round" stroke-linejoin="round"/>'
        f'<polyline points="{s}" fill="none" stroke="{P.RED}" stroke-width="4.2" stroke-linecap="round" '
        f'stroke-linejoin="round"/>'
        f'<polyline points="{s}" fill="none" stroke="{P.WHITE}" stroke-width="4.2" stroke-dasharray="1.4 3.2" '
        f'stroke-dashoffset="-2" stroke-linejoin="round"/>'
        f'<circle cx="{fmt(end[0])}" cy="{fmt(end[1])}" r="1.2" fill="{P.RED_DARK}"/>'
    )


def _head(pose):
    n = pose.neck()
    d = _dir(180 - pose.lean * 0.5)
    c = pose.head_centre()
    flop = pose.hat_flop
    if pose.mouth == "smile":
        mouth = (
            f'<path d="M3.6,4.4 Q6.6,8.8 9.4,4.2 Z" fill="#8a1f2e" stroke="{P.INK}" stroke-width="0.9" '
            f'stroke-linejoin="round"/>'
        )
    else:
        mouth = f'<ellipse cx="7" cy="5.6" rx="1.7" ry="2.1" fill="#8a1f2e" stroke="{P.INK}" stroke-width="0.9"/>'
    tip = (-17 - flop * 1.5, -10 - flop * 6)
    return (
        f'<g transform="translate({fmt(c[0])},{fmt(c[1])}) rotate({fmt(pose.tilt)})">'
        # hair peeking out at the back of the neck
        f'<path d="M-9.8,-1 Q-11.6,5 -7.2,7.6 Q-8.4,3 -5.8,0 Z" fill="#7a3f1a" stroke="{P.INK}" stroke-width="1.1"/>'
        f'<circle r="{fmt(10 + OUT)}" fill="{P.INK}"/>'
        f'<circle r="10" fill="{P.SKIN}"/>'
        f'<path d="M-9.2,3 A10,10 0 0 0 6,8 Q-4,8.4 -9.2,3 Z" fill="{P.SKIN_SHADE}" opacity="0.55"/>'
        f'<circle cx="2.4" cy="3.4" r="2.3" fill="{P.CHEEK}" opacity="0.7"/>'
        f'<ellipse cx="4.6" cy="-0.4" rx="1.55" ry="2.2" fill="{P.INK}"/>'
        f'<circle cx="5.1" cy="-1.2" r="0.62" fill="{P.WHITE}"/>'
        f'<path d="M2.8,-4.3 Q4.8,-5.6 6.8,-4.4" fill="none" stroke="{P.INK}" stroke-width="0.9" stroke-linecap="round"/>'
        f'<circle cx="10" cy="1.2" r="2" fill="{P.SKIN}" stroke="{P.INK}" stroke-width="1"/>'
        + mouth
        # beanie: dome, floppy tip with a pompom flying behind, fur band across the brow
        + f'<path d="M-6.4,-7.4 Q{fmt(-12 - flop)},{fmt(-15 - flop * 3)} {fmt(tip[0])},{fmt(tip[1])} '
        f'Q{fmt(-12 - flop)},{fmt(-7 - flop)} -9.6,-2.4 Z" fill="{P.RED_DARK}" stroke="{P.INK}" '
        f'stroke-width="{fmt(2 * OUT * 0.9)}" stroke-linejoin="round"/>'
        f'<path d="M-10.6,-2.4 C-11.2,-13.4 7.6,-17.2 10.2,-5.4 Z" fill="{P.RED}" stroke="{P.INK}" '
        f'stroke-width="{fmt(2 * OUT * 0.9)}" stroke-linejoin="round"/>'
        f'<path d="M-6.6,-8.6 Q-1.4,-13.4 4.6,-11.4" fill="none" stroke="{P.RED_LIGHT}" stroke-width="1.4" '
        f'stroke-linecap="round"/>'
        f'<path d="M-11,-2.2 L10.6,-5.6" stroke="{P.INK}" stroke-width="{fmt(4.2 + 2 * OUT * 0.9)}" stroke-linecap="round"/>'
        f'<path d="M-11,-2.2 L10.6,-5.6" stroke="{P.WHITE}" stroke-width="4.2" stroke-linecap="round"/>'
        f'<circle cx="{fmt(tip[0] - 0.6)}" cy="{fmt(tip[1] + 0.4)}" r="{fmt(3.4 + OUT * 0.9)}" fill="{P.INK}"/>'
        f'<circle cx="{fmt(tip[0] - 0.6)}" cy="{fmt(tip[1] + 0.4)}" r="3.4" fill="{P.WHITE}"/>'
        f'<circle cx="{fmt(tip[0] + 0.2)}" cy="{fmt(tip[1] + 1.4)}" r="1.6" fill="{P.SNOW_SHADE}"/>'
        "</g>"
    )


def figure(pose):
    out = _arm(pose, pose.far_arm, P.COAT_SHADE, P.RED_DARK)
    out += _leg(pose, pose.far_leg, P.TROUSERS_SHADE, "#4e2912", P.SNOW_SHADE)
    out += _scarf_tail(pose)
    near = _leg(pose, pose.near_leg, P.TROUSERS, P.BOOT, P.WHITE)
    if not pose.knees_up:
        out += near
    out += _coat(pose)
    if pose.knees_up:
        out += near
    out += _head(pose)
    out += _scarf_knot(pose)
    out += _arm(pose, pose.near_arm, P.COAT, P.RED)
    return out


def _interp(keys, phase):
    # periodic Catmull-Rom through (phase, value) keyframes
    phase %= 1.0
    n = len(keys)
    for i in range(n):
        p0, v0 = keys[i]
        p1, v1 = keys[(i + 1) % n]
        if p1 <= p0:
            p1 += 1
        ph = phase if phase >= p0 else phase + 1
        if p0 <= ph < p1:
            t = (ph - p0) / (p1 - p0)
            vm = keys[(i - 1) % n][1]
            vp = keys[(i + 2) % n][1]
            return 0.5 * (2 * v0 + (-vm + v1) * t + (2 * vm - 5 * v0 + 4 * v1 - vp) * t * t
                          + (-vm + 3 * v0 - 3 * v1 + vp) * t ** 3)
    return keys[0][1]


# one leg over a stride: 0 = contact, 0.14 = under the body, 0.3 = push-off, 0.45 = heel kicks up,
# 0.6 = passing, 0.8 = reaching for the next step
THIGH_KEYS = [(0.0, 30), (0.14, 4), (0.3, -32), (0.45, -22), (0.6, 22), (0.8, 52)]
KNEE_KEYS = [(0.0, 14), (0.14, 38), (0.3, 8), (0.45, 95), (0.6, 125), (0.8, 62)]
TOE_KEYS = [(0.0, -8), (0.14, 0), (0.3, 40), (0.45, 35), (0.6, 20), (0.8, 0)]


def run_pose(p, cx=31, ground=81.2):
    def leg(ph):
        return (_interp(THIGH_KEYS, ph), _interp(KNEE_KEYS, ph), _interp(TOE_KEYS, ph))

    pose = Pose(
        hip=(cx, 0), lean=13 + 2 * math.cos(4 * math.pi * p), tilt=-3 + 3 * math.cos(4 * math.pi * p),
        near_leg=leg(p), far_leg=leg(p + 0.5),
        near_arm=(-0.9 * (_interp(THIGH_KEYS, p) - 8), 95),
        far_arm=(-0.9 * (_interp(THIGH_KEYS, p + 0.5) - 8), 95),
        scarf_phase=-p * 2, hat_flop=0.5 + 0.5 * math.sin(2 * math.pi * p * 2),
    )
    # the lower foot stands on the ground; the body lifts a little in the flight phase of each stride
    flight = 1.6 * max(0.0, math.cos(4 * math.pi * (p - 0.1)))
    pose.hip = (cx, ground - pose.lowest() - flight)
    return pose


def sheet(w, h, slots, slot_w, groups):
    body = ""
    for i, g in enumerate(groups):
        if g is None:
            continue
        body += f'<g transform="translate({fmt(i * slot_w)},0)">{g}</g>'
    return doc(w, h, body)


def _centre(pose, slot_w, slot_h, angle=0.0):
    x0, y0, x1, y1 = pose.bbox()
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    pose_svg = figure(pose)
    return (
        f'<g transform="translate({fmt(slot_w / 2)},{fmt(slot_h / 2)}) rotate({fmt(angle)}) '
        f'translate({fmt(-cx)},{fmt(-cy)})">{pose_svg}</g>'
    )


def jump_poses():
    # take-off: pushing off one foot, knee driving up, arms swung back ready to throw forward
    take_off = Pose(hip=(33, 44), lean=22, tilt=-4, near_leg=(-24, 8, 45), far_leg=(62, 95, 15),
                    near_arm=(-62, 45), far_arm=(-40, 55), scarf_phase=0.3, hat_flop=1.0)
    # rise: body stretched, toes pointed, arms thrown up and forward
    rise = Pose(hip=(33, 46), lean=2, tilt=-12, near_leg=(4, 22, 40), far_leg=(32, 62, 25),
                near_arm=(122, 12), far_arm=(140, 20), scarf_phase=0.6, hat_flop=1.4)
    tuck = Pose(hip=(32, 50), lean=26, tilt=6, near_leg=(112, 150, 10), far_leg=(98, 140, 0),
                near_arm=(35, 105), far_arm=(50, 95), scarf_phase=0.1, hat_flop=0.6, knees_up=True)
    return take_off, rise, tuck


def hero_assets():
    assets = {}
    frames = [figure(run_pose(i / 5)) for i in range(5)]
    assets["media/play/hero/hero.png"] = sheet(396, 82, 6, 66, frames + [frames[0]])

    slot = 419 / 6
    take_off, rise, tuck = jump_poses()
    # centres measured from each pose's drawing so figures sit in the middle of their slots
    jump = [_centre(p, slot, 83) for p in (take_off, rise, tuck)]
    assets["media/play/hero/man_jump.png"] = sheet(419, 83, 6, slot, jump + [None] * 3)

    spin = [_centre(tuck, slot, 83, a) for a in (0, 120, 240)]
    swoosh = (
        f'<path d="M{fmt(slot / 2 - 26)},{fmt(41.5)} A26,26 0 0 1 {fmt(slot / 2 + 4)},15.7" fill="none" '
        f'stroke="{P.WHITE}" stroke-width="2.2" stroke-linecap="round" opacity="0.55"/>'
    )
    spin = [f'<g transform="rotate({a} {fmt(slot / 2)} 41.5)">{swoosh}</g>' + s
            for a, s in zip((0, 120, 240), spin)]
    assets["media/play/hero/man_double_jump.png"] = sheet(419, 83, 6, 419 / 6, spin + [None] * 3)

    fall = Pose(hip=(32, 48), lean=-6, tilt=-8, near_leg=(28, 60, 10), far_leg=(-12, 30, 20),
                near_arm=(92, 20), far_arm=(200, 10), scarf_phase=0.8, mouth="oh", hat_flop=1.4)
    assets["media/play/hero/man_fall.png"] = doc(68, 83, _centre(fall, 68, 83))
    return assets
