// Platform motion by kind and the swept landing test.
#include "game/game_internal.h"

#include <cmath>
#include <cstring>

namespace {


struct Vec {
    double x, y;
};

double cross(Vec a, Vec b) { return a.x * b.y - a.y * b.x; }

// Edge A->B against the path P->Q; both parameters must lie in [0, 1].
bool segment_hit(Vec a, Vec b, Vec p, Vec q, Vec *hit) {
    Vec r = {b.x - a.x, b.y - a.y};
    Vec d = {q.x - p.x, q.y - p.y};
    double den = cross(r, d);
    if (den == 0) return false;
    Vec ap = {p.x - a.x, p.y - a.y};
    double t = cross(ap, d) / den;
    double u = cross(ap, r) / den;
    if (t < 0 || t > 1 || u < 0 || u > 1) return false;
    hit->x = a.x + t * r.x;
    hit->y = a.y + t * r.y;
    return true;
}

bool landing_hit(const Platform *p, Vec from, Vec to, Vec *hit) {
    double a = p->angle;
    double c = std::cos(a * GAME_DEG), sn = std::sin(a * GAME_DEG);
    // The surface lies 12 px on the upper side of the centre line, whichever
    // way round the platform is turned. Wheel spokes carry their hub's angle
    // plus an offset (up to 675 degrees), so the side is chosen on the angle
    // brought back into 0..360.
    double side = std::fmod(a, 360.0);
    if (side < 0) side += 360;
    if (a == 360) side = 360;
    double n = (side > 90 && side <= 270) ? 12 : -12;
    Vec l = {p->x - 35 * c - n * sn, p->y - 35 * sn + n * c};
    Vec r = {p->x + 35 * c - n * sn, p->y + 35 * sn + n * c};
    bool moved = p->angle != p->prev_angle || p->x != p->prev_x || p->y != p->prev_y;
    if (!p->armed || !moved) return segment_hit(l, r, from, to, hit);
    // Sweep: the surface now, the surface where it was, and its two ends' paths.
    Vec d = {p->x - p->prev_x, p->y - p->prev_y};
    Vec l0 = {l.x - d.x, l.y - d.y};
    Vec r0 = {r.x - d.x, r.y - d.y};
    return segment_hit(l, r, from, to, hit) || segment_hit(l0, r0, from, to, hit) ||
           segment_hit(l, l0, from, to, hit) || segment_hit(r, r0, from, to, hit);
}

double cycle_sin(int step) { return std::sin((step % 120) * 3 * GAME_DEG); }

}  // namespace

int platform_add(GameState *s, int kind, double x, double y, double param) {
    if (s->platform_count >= GAME_MAX_PLATFORMS) {
        s->overflow = 1;
        return -1;
    }
    int i = s->platform_count++;
    Platform *p = &s->platforms[i];
    memset(p, 0, sizeof *p);
    p->kind = kind;
    p->id = s->next_id++;
    p->link = LINK_NONE;
    p->x = p->base_x = p->prev_x = x;
    p->y = p->base_y = p->prev_y = y;
    p->param = param;
    p->active = 1;
    return i;
}

namespace {

// One step of a platform's motion by its kind; false when the platform went
// (or hangs lifeless on a gone hub) and takes no landing this step.
bool platform_move(GameState *s, Platform *p) {
    switch (p->kind) {
    case PLAT_SLIDING:
        p->x = p->base_x + p->param * cycle_sin(s->step);
        break;
    case PLAT_LIFTING:
        p->y = p->base_y + p->param * cycle_sin(s->step);
        break;
    case PLAT_DIAGONAL: {
        double v = p->param * cycle_sin(s->step);
        p->y = p->base_y + v;
        p->x = p->param > 0 ? p->base_x + v : p->base_x - v;
        break;
    }
    case PLAT_WHEEL_CW:
    case PLAT_WHEEL_CCW:
        if (p->link == LINK_NONE) {
            p->angle += p->kind == PLAT_WHEEL_CW ? 1 : -1;
            if (p->angle > 360) p->angle -= 360;
            else if (p->angle < 0) p->angle += 360;
        } else if (p->link >= 0 && p->link < s->platform_count) {
            const Platform *hub = &s->platforms[p->link];
            p->angle = hub->angle + p->angle_offset;
            p->active = hub->active;
        } else {
            p->angle = p->kept_angle + p->angle_offset;
            p->active = p->kept_active;
        }
        p->x = p->base_x + p->param * std::cos((360 - p->angle) * GAME_DEG);
        p->y = p->base_y + p->param * std::sin((360 - p->angle) * GAME_DEG);
        return p->active != 0;
    case PLAT_SPINNER:
        p->angle = std::fmod(p->param + p->prev_angle + 360, 360);
        break;
    case PLAT_CRUMBLING:
        if (p->timer > 0) {
            p->timer += 2;
            if (p->timer > 13) {
                p->active = 0;
                p->timer = 0;
                return false;
            }
        }
        break;
    case PLAT_TRAMPOLINE:
        if (p->timer > 0 && ++p->timer > 15) p->timer = 0;
        break;
    case PLAT_BLINKING:
        p->timer = (p->timer + 1) % 180;
        break;
    default:
        break;
    }
    return true;
}

// The hero lands when its feet cross the platform's surface on the way down,
// and jumps off at once: higher from a trampoline, and a crumbling platform
// starts to break.
void platform_landing(GameState *s, Platform *p) {
    if (p->spent || !(s->vy >= 0) || s->dead || s->flight || (p->kind == PLAT_BLINKING && p->timer >= 120)) return;
    Vec from = {s->prev_x, s->prev_y + HERO_FOOT_OFFSET};
    Vec to = {s->x, s->y + HERO_FOOT_OFFSET};
    Vec hit;
    if (landing_hit(p, from, to, &hit)) {
        p->armed = 1;
        s->x = hit.x;
        s->y = hit.y - HERO_FOOT_OFFSET;
        spawn_burst(s, BURST_GROUP_LANDING, hit.x, hit.y);
        s->prev_x = s->x;
        s->prev_y = s->y;
        if (p->kind == PLAT_TRAMPOLINE) {
            p->timer = 1;
            s->vy = HERO_BOUNCE_SPEED;
            game_event(s, SFX_ZINDLE_JUMP);
        } else {
            s->vy = HERO_JUMP_SPEED;
            game_event(s, SFX_JUMP);
            if (p->kind == PLAT_CRUMBLING) {
                p->timer += 2;
                p->spent = 1;
                game_event(s, SFX_BREAK);
            }
        }
    }
    // Armed only once the landing test has run: a platform that skipped
    // it has no earlier surface to sweep from.
    p->armed = 1;
}

}  // namespace

void platforms_update(GameState *s) {
    double kill = s->floor_y + 215;
    double top = s->cam_y - 961;
    for (int i = 0; i < s->platform_count; i++) {
        Platform *p = &s->platforms[i];
        if (!p->active) continue;
        if (p->y >= kill && p->kind != PLAT_WHEEL_CW && p->kind != PLAT_WHEEL_CCW) {
            p->active = 0;
            continue;
        }
        if (p->y <= top) continue;
        p->prev_angle = p->angle;
        p->prev_x = p->x;
        p->prev_y = p->y;
        if (platform_move(s, p)) platform_landing(s, p);
    }
}
