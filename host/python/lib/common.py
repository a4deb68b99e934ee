"""Small host helpers the engine asks for settings."""

# Content characters a rename may send to the model. A local model has a smaller
# context window and is slower per character, so it gets less.
ONLINE_MAX_CHARS = 3000
LOCAL_MAX_CHARS = 1500


class Common:
    @staticmethod
    def get_max_chars_for_user(is_local=False) -> int:
        """The most content characters one rename reads from a file."""
        return LOCAL_MAX_CHARS if is_local else ONLINE_MAX_CHARS
