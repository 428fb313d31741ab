// Names the heavy scenes' folder under the application-data folders.
setAppDir("heavy");
