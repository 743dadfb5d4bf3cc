/*
 * Downloads a whole card image into the caller's buffer one byte at a time, giving up at the first
 * nonzero link result.
 */
#include "cardread.hpp"

#include "ost/link/card_commands.hpp"
#include "ost/link/frame.hpp"

namespace ost::cardlist {

link::Result read_card_image(std::uint8_t slot, std::span<std::uint8_t> image) {
  // Checked before anything is printed or sent, so a wrong buffer size leaves the link untouched.
  if (image.size() != link::kCardImageSize) return link::RESULT_CONTROL_FAILED;
  link::print_progress_ruler();
  link::Progress progress{0, link::kCardImageSize};
  if (link::Result r = link::begin_card_download(slot, 0, link::kCardImageSize)) return r;
  for (std::uint8_t& b : image) {
    if (link::Result r = link::receive_body_byte(&b)) return r;
    link::advance_progress(progress);
  }
  if (link::Result r = link::end_card_download()) return r;
  link::end_progress_line();
  return link::RESULT_OK;
}

}  // namespace ost::cardlist
